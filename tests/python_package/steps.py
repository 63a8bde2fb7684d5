"""The Python package tests' steps: the package installed as a Python user
installs it, from Debian's packages alone, with no network.

  steps.py wheels <folder>
      A local wheel folder from Debian's packages: the setuptools and wheel
      wheels of python3-setuptools-whl and python3-wheel-whl, and a pybind11
      wheel packed from the files of python3-pybind11.
  steps.py install-source <python> <source> <wheels> <folder>
      <folder>/source: the files git has of the source tree (tracked, or new
      and not ignored), as a fresh clone has them, so nothing a build left
      in the tree counts and no test builds in the tree the others use. Then
      <folder>/venv: a new virtual environment made by <python> (seeing its
      NumPy, pytest, hypothesis and mypy), with that copy installed into it
      by `pip install .`, build isolation on, from <wheels> alone, while the
      system's own pybind11 is out of sight.
  steps.py sdist <python> <source> <wheels> <folder>
      `python -m build --sdist` of a fresh copy (<folder>/source) into
      <folder>/dist, its isolated environment from <wheels> alone, and a
      check of what the sdist holds.
  steps.py install <python> <sdist> <wheels> <venv>
      The sdist installed into a new virtual environment, as above.
  steps.py missing-tools <python> <source> <folder>
      pip's build of a fresh copy, with CMake and then with the C++ compiler
      out of sight: each must stop with the line that names what is missing.

The system's pybind11 (pybind11-dev's and python3-pybind11's headers and
CMake files) is hidden in a mount namespace of this process alone (unshare,
as root or as a user namespace's root), so an isolated build can only use
the pybind11 that pyproject.toml asks for.
"""

import base64
import csv
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

PIP_OFFLINE = ["--no-index", "--disable-pip-version-check", "--no-cache-dir", "--verbose"]


def build_environment(**settings):
    """This process's environment without what could hand pip or Python
    another package than the ones named (pip's configuration files and
    PIP_* settings, PYTHONPATH, the user's site-packages), with a few compile
    jobs: the other tests run alongside."""
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PIP_") and k != "PYTHONPATH"}
    return {**environment, "PIP_CONFIG_FILE": os.devnull, "PYTHONNOUSERSITE": "1",
            "CMAKE_BUILD_PARALLEL_LEVEL": "4", **settings}


def fail(message):
    sys.exit(f"{Path(__file__).name}: {message}")


def run(command, **kwargs):
    print("+", " ".join(str(c) for c in command), flush=True)
    subprocess.run([str(c) for c in command], check=True, **kwargs)


def package_files(package):
    """The regular files a Debian package installed."""
    listed = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True)
    if listed.returncode:
        fail(f"{package} is not installed (tools/install-deps.sh installs it)")
    return [Path(line) for line in listed.stdout.splitlines() if Path(line).is_file()]


# The wheel folder

def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return [name, f"sha256={digest}", str(len(data))]


def pack_wheel(package, folder):
    """A wheel of the one Python distribution a Debian package installed in
    its dist-packages, with the files it installed there."""
    files = package_files(package)
    infos = {f.parent for f in files if f.parent.name.endswith(".dist-info")}
    if len(infos) != 1:
        fail(f"{package} installs {len(infos)} .dist-info folders, not one")
    info = infos.pop()
    site = info.parent
    metadata = (info / "METADATA").read_text()
    name = re.search(r"^Name: (.+)$", metadata, re.M).group(1).strip()
    version = re.search(r"^Version: (.+)$", metadata, re.M).group(1).strip()
    # Newer Debian releases leave the WHEEL file out (python3-pybind11 3.x
    # in unstable); a package of pure Python with none gets the one its
    # build would have written.
    wheel_info = None
    if (info / "WHEEL").exists():
        tags = re.findall(r"^Tag: (.+)$", (info / "WHEEL").read_text(), re.M)
    elif any(path.suffix == ".so" for path in files):
        fail(f"{package} installs compiled code but no {info.name}/WHEEL to give its tags")
    else:
        tags = ["py3-none-any"]
        wheel_info = ("Wheel-Version: 1.0\nGenerator: tests/python_package/steps.py\n"
                      "Root-Is-Purelib: true\nTag: py3-none-any\n").encode()
    python, abi, platform = (".".join(sorted({t.split("-")[i] for t in tags})) for i in range(3))
    wheel = folder / f"{re.sub(r'[-_.]+', '_', name)}-{version}-{python}-{abi}-{platform}.whl"
    record_name = f"{info.name}/RECORD"
    rows = []
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        if wheel_info is not None:
            archive.writestr(f"{info.name}/WHEEL", wheel_info)
            rows.append(record_line(f"{info.name}/WHEEL", wheel_info))
        for path in sorted(files):
            if site not in path.parents or path.name == "RECORD" or "__pycache__" in path.parts:
                continue
            name_in_wheel = path.relative_to(site).as_posix()
            data = path.read_bytes()
            archive.writestr(name_in_wheel, data)
            rows.append(record_line(name_in_wheel, data))
        text = io.StringIO()
        csv.writer(text, lineterminator="\n").writerows([*rows, [record_name, "", ""]])
        archive.writestr(record_name, text.getvalue())
    return wheel


def wheel_packages(packages):
    """The Debian packages of wheels (*-whl) among `packages` and all they
    depend on: a release's wheel wheel may need its packaging wheel."""
    found, pending = [], list(packages)
    while pending:
        package = pending.pop()
        if package in found:
            continue
        found.append(package)
        depends = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", package],
                                 capture_output=True, text=True).stdout
        for alternatives in filter(None, (d.strip() for d in depends.split(","))):
            name = alternatives.split("|")[0].split()[0].split(":")[0]
            if name.endswith("-whl"):
                pending.append(name)
    return found


def make_wheels(folder):
    folder = Path(folder)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for package in wheel_packages(["python3-setuptools-whl", "python3-wheel-whl"]):
        wheels = [f for f in package_files(package) if f.suffix == ".whl"]
        if not wheels:
            fail(f"{package} holds no wheel")
        for wheel in wheels:
            shutil.copy(wheel, folder)
    pack_wheel("python3-pybind11", folder)
    for wheel in sorted(folder.iterdir()):
        print(wheel.name)


# The source, as a clone has it

def copy_source(source, copy):
    source, copy = Path(source), Path(copy)
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True)
    if listed.returncode:
        fail(f"{source} is not a git clone (or git is missing): "
             f"{listed.stderr.decode(errors='replace').strip()}")
    shutil.rmtree(copy, ignore_errors=True)
    for name in listed.stdout.decode().split("\0"):
        if name and (source / name).is_file():  # deleted but still tracked: left out
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, copy / name)


# Hiding the system's pybind11

def system_pybind11_dirs():
    """The folders of the system's pybind11 headers and CMake packages."""
    dirs = set()
    for package in ("pybind11-dev", "python3-pybind11"):
        for path in package_files(package):
            if path.name == "pybind11Config.cmake" or path.as_posix().endswith("/pybind11/pybind11.h"):
                dirs.add(path.parent)
    if not dirs:
        fail("no pybind11 headers or CMake files found to hide")
    return sorted(dirs)


def in_mount_namespace(command, hidden_dirs=(), hidden_files=()):
    """`command`, in a new mount namespace where each hidden folder is empty
    and each hidden file an empty one that cannot run."""
    hide = [sys.executable, __file__, "hidden-run", *[f"dir:{d}" for d in hidden_dirs],
            *[f"file:{f}" for f in hidden_files], "--", *command]
    said = []
    for unshare in (["unshare", "--mount", "--propagation", "private"],
                    ["unshare", "--map-root-user", "--mount", "--propagation", "private"]):
        tried = subprocess.run([*unshare, "true"], capture_output=True, text=True)
        if tried.returncode == 0:
            return [*unshare, *hide]
        said.append(f"{' '.join(unshare)}: {tried.stderr.strip()}")
    fail("cannot make a mount namespace to hide the system's files in; it needs root, or user "
         "namespaces for --map-root-user, and a root folder that is a mount point (in a chroot, "
         f"bind-mount its folder onto itself first): {'; '.join(said)}")


def hidden_run(arguments):
    split = arguments.index("--")
    empty = Path(tempfile.mkdtemp(prefix="hidden-"))
    (empty / "file").touch(mode=0o644)
    (empty / "dir").mkdir()
    for item in arguments[:split]:
        kind, path = item.split(":", 1)
        subprocess.run(["mount", "--bind", empty / kind, path], check=True)
        gone = not any(Path(path).iterdir()) if kind == "dir" else not os.access(path, os.X_OK)
        if not gone:
            fail(f"{path} is still there after mounting over it")
        print(f"hidden: {path}", flush=True)
    os.execvp(arguments[split + 1], arguments[split + 1:])


# Installing

def new_venv(python, venv):
    shutil.rmtree(venv, ignore_errors=True)
    run([python, "-m", "venv", "--system-site-packages", venv])
    return Path(venv) / "bin" / "python"


def install(python, what, wheels, venv):
    venv_python = new_venv(python, venv)
    command = [venv_python, "-m", "pip", "install", *PIP_OFFLINE, "--find-links", wheels, what]
    run(in_mount_namespace(command, system_pybind11_dirs()), env=build_environment())


def install_source(python, source, wheels, folder):
    copy_source(source, Path(folder) / "source")
    install(python, Path(folder) / "source", wheels, Path(folder) / "venv")


# The sdist

# What an sdist may hold at its top: the package's build files, the sources
# its build reads, the README and the licence, and what setuptools adds.
SDIST_TOP = {"pyproject.toml", "setup.py", "setup.cfg", "MANIFEST.in", "CMakeLists.txt", "README.md",
             "LICENSE", "PKG-INFO", "cmake", "common", "corbisk", "skelvane", "hosts", "python"}
SDIST_NEEDS = {"pyproject.toml", "setup.py", "CMakeLists.txt", "README.md", "LICENSE",
               "cmake/plugin_sources.mk", "python/CMakeLists.txt", "python/module.cpp",
               "python/corbisk_skelvane/__init__.py", "python/corbisk_skelvane/_corbisk_skelvane.pyi",
               "python/corbisk_skelvane/py.typed"}


def project_version(source):
    return re.search(r"project\(\S+ VERSION (\S+)", (Path(source) / "CMakeLists.txt").read_text()).group(1)


def sdist(python, source, wheels, folder):
    copy = Path(folder) / "source"
    copy_source(source, copy)
    folder = Path(folder) / "dist"
    shutil.rmtree(folder, ignore_errors=True)
    offline = build_environment(PIP_NO_INDEX="1", PIP_FIND_LINKS=str(wheels), PIP_NO_CACHE_DIR="1",
                                PIP_DISABLE_PIP_VERSION_CHECK="1")
    run([python, "-m", "build", "--sdist", "--outdir", folder, copy], env=offline)
    made = sorted(folder.iterdir())
    want = f"corbisk_skelvane-{project_version(copy)}.tar.gz"
    if [p.name for p in made] != [want]:
        fail(f"the sdist step made {[p.name for p in made]}, not {want}")
    with tarfile.open(made[0]) as archive:
        names = [m.name for m in archive.getmembers() if m.isfile()]
    top = want[:-len(".tar.gz")]
    inside = {n.split("/", 1)[1] for n in names if n.startswith(top + "/")}
    if len(inside) != len(names):
        fail(f"files outside {top}/ in the sdist")
    extra = sorted(n for n in inside if n.split("/", 1)[0] not in SDIST_TOP or
                   (n.endswith(".md") and n != "README.md"))
    missing = sorted(SDIST_NEEDS - inside)
    if extra or missing:
        fail(f"the sdist holds what it should not: {extra}; and lacks: {missing}")
    print(f"{want}: {len(inside)} files")


# Missing tools

def missing_tools(python, source, folder):
    copy_source(source, Path(folder) / "source")
    venv_python = new_venv(python, Path(folder) / "venv")
    compilers = [shutil.which(name) for name in ("c++", "g++", "clang++", "CC", "cl", "icpx", "icx")]
    cases = [
        ("cmake", [shutil.which("cmake")], "needs CMake"),
        ("the C++ compiler", compilers, "needs a C++17 compiler"),
    ]
    for what, paths, line in cases:
        hidden = sorted({os.path.realpath(p) for p in paths if p})
        command = [venv_python, "-m", "pip", "install", *PIP_OFFLINE, "--no-build-isolation",
                   Path(folder) / "source"]
        print(f"== without {what}", flush=True)
        result = subprocess.run(in_mount_namespace(command, hidden_files=hidden), capture_output=True,
                                text=True, env=build_environment())
        output = result.stdout + result.stderr
        said = [l for l in output.splitlines() if f"corbisk_skelvane: building it {line}" in l]
        if result.returncode == 0 or len(said) != 1:
            print(output)
            fail(f"without {what}, pip's build did not stop with one line saying it {line} "
                 f"(exit {result.returncode})")
        print(said[0].strip())


def main(arguments):
    step, rest = arguments[0], arguments[1:]
    steps = {"wheels": make_wheels, "copy-source": copy_source, "install-source": install_source, "sdist": sdist,
             "install": install,
             "missing-tools": missing_tools, "hidden-run": lambda *a: hidden_run(list(a))}
    steps[step](*rest)


if __name__ == "__main__":
    main(sys.argv[1:])
