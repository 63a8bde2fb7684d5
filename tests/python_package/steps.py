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
  steps.py pytest <venv> <argument>...
      pytest in <venv>, or, where the step that makes it was skipped, the
      same skip.
  steps.py missing-tools <python> <source> <folder>
      pip's build of a fresh copy, with CMake and then with the C++ compiler
      out of sight: each must stop with the line that names what is missing.

The system's pybind11 (pybind11-dev's and python3-pybind11's headers and
CMake files) is hidden so that an isolated build can only use the pybind11
that pyproject.toml asks for: in a mount namespace of the install alone
(unshare, as root or as a user namespace's root) where one can be made, and
elsewhere (an unprivileged container, a chroot whose root is not a mount
point) by telling CMake to ignore every pybind11 package its own search
finds. Where neither can be done (CMake still finds one), the step exits
with 77, the tests' skip status, and says why on one line. The missing
tools are hidden by PATH and CMake's ignored folders alone, as no mount is
needed for them.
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


# What CMake reads from the environment that could add to its search or to
# the build's settings.
CMAKE_INPUTS = {"CMAKE_ARGS", "CMAKE_PREFIX_PATH", "pybind11_DIR", "pybind11_ROOT", "PYBIND11_ROOT"}


def build_environment(**settings):
    """This process's environment without what could hand pip, Python or
    CMake another package than the ones named (pip's configuration files and
    PIP_* settings, PYTHONPATH, the user's site-packages, CMake's search
    settings), with a few compile jobs: the other tests run alongside."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("PIP_") and k != "PYTHONPATH" and k not in CMAKE_INPUTS}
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

# The exit status of a step that cannot be run here (SKIP_RETURN_CODE).
SKIPPED = 77


def skip(venv, reason):
    """Ends a step that cannot be run on this machine, with the reason on one
    line, and leaves the reason beside `venv` for the tests that use it."""
    marker = skip_marker(venv)
    marker.parent.mkdir(parents=True, exist_ok=True)
    marker.write_text(reason + "\n")
    print(f"skipped: {reason}", flush=True)
    sys.exit(SKIPPED)


def skip_marker(venv):
    return Path(f"{venv}.skipped")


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


def mount_namespace():
    """The unshare command that makes a mount namespace here, or None and
    what each way said."""
    said = []
    for unshare in (["unshare", "--mount", "--propagation", "private"],
                    ["unshare", "--map-root-user", "--mount", "--propagation", "private"]):
        try:
            tried = subprocess.run([*unshare, "true"], capture_output=True, text=True)
        except OSError as error:
            said.append(f"{unshare[0]}: {error}")
            break
        if tried.returncode == 0:
            return unshare, []
        said.append(f"{' '.join(unshare)}: {tried.stderr.strip() or f'exit {tried.returncode}'}")
    return None, said


def hidden_run(arguments):
    """Inside the namespace: an empty folder mounted over each folder named,
    then the command."""
    split = arguments.index("--")
    empty = Path(tempfile.mkdtemp(prefix="hidden-"))
    for path in arguments[:split]:
        subprocess.run(["mount", "--bind", empty, path], check=True)
        if any(Path(path).iterdir()):
            fail(f"{path} is still there after mounting over it")
        print(f"hidden: {path}", flush=True)
    os.execvp(arguments[split + 1], arguments[split + 1:])


def cmake_probe(script, environment, settings=()):
    """What the CMake project `script` prints as `-- probe: <list>`,
    configured with `settings` by the cmake that pip's build runs."""
    cmake = shutil.which("cmake", path=environment.get("PATH"))
    if cmake is None:
        fail("no cmake on PATH")
    with tempfile.TemporaryDirectory(prefix="cmake-probe-") as folder:
        (Path(folder) / "CMakeLists.txt").write_text(script)
        result = subprocess.run([cmake, "-S", folder, "-B", Path(folder) / "build", *settings],
                                capture_output=True, text=True, env=environment)
    lines = [l for l in result.stdout.splitlines() if l.startswith("-- probe: ")]
    if result.returncode or len(lines) != 1:
        fail(f"CMake's search could not be asked (exit {result.returncode}): "
             f"{result.stdout}{result.stderr}")
    return [item for item in lines[0][len("-- probe: "):].split(";") if item]


# Every pybind11 package CMake's own search considers, none of them loaded (a
# version none has), in a project of the build's languages, as the build's
# search runs.
PYBIND11_PROBE = """cmake_minimum_required(VERSION 3.18)
project(probe C CXX)
find_package(pybind11 999999 CONFIG QUIET)
message(STATUS "probe: ${pybind11_CONSIDERED_CONFIGS}")
"""


def ignoring_pybind11(environment):
    """CMAKE_ARGS that keep CMake's own search from every pybind11 package it
    would find, and the packages it finds all the same."""
    found = cmake_probe(PYBIND11_PROBE, environment)
    ignored = sorted({str(Path(config).parent) for config in found})
    setting = f"-DCMAKE_IGNORE_PATH={';'.join(ignored)}"
    return [setting], cmake_probe(PYBIND11_PROBE, environment, [setting])


def hiding_system_pybind11(command, environment, venv):
    """`command` and its environment with the system's pybind11 (Debian's
    pybind11-dev and python3-pybind11) out of the build's sight: in a mount
    namespace, where one can be made, its headers and CMake files are empty
    folders; elsewhere CMake is told to ignore every pybind11 package its
    own search would find (the headers stay in the compiler's own search
    path, after those of the pybind11 that the build is given). Where
    neither works, the step is skipped."""
    unshare, said = mount_namespace()
    if unshare:
        print("pybind11 hidden by: a mount namespace", flush=True)
        return [*unshare, sys.executable, __file__, "hidden-run", *system_pybind11_dirs(), "--",
                *command], environment
    settings, still_found = ignoring_pybind11(environment)
    if still_found:
        skip(venv, "no way here to hide the system's pybind11 from the isolated build: no mount "
             f"namespace ({'; '.join(said)}), and CMake still finds {', '.join(still_found)} with "
             f"{settings[0]}")
    print(f"pybind11 hidden by: CMAKE_ARGS={settings[0]} (no mount namespace here: {'; '.join(said)})",
          flush=True)
    return command, {**environment, "CMAKE_ARGS": " ".join(settings)}


# Installing

def new_venv(python, venv):
    shutil.rmtree(venv, ignore_errors=True)
    run([python, "-m", "venv", "--system-site-packages", venv])
    return Path(venv) / "bin" / "python"


def install(python, what, wheels, venv):
    skip_marker(venv).unlink(missing_ok=True)
    venv_python = new_venv(python, venv)
    command = [venv_python, "-m", "pip", "install", *PIP_OFFLINE, "--find-links", wheels, what]
    command, environment = hiding_system_pybind11(command, build_environment(), venv)
    run(command, env=environment)


def run_pytest(venv, *arguments):
    """pytest in `venv`, or the reason it was not made."""
    marker = skip_marker(venv)
    if marker.exists():
        print(f"skipped: {marker.read_text().strip()}", flush=True)
        sys.exit(SKIPPED)
    python = Path(venv) / "bin" / "python"
    os.execv(python, [python, "-m", "pytest", *arguments])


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
    # pip splits PIP_FIND_LINKS at whitespace; a file URL holds none.
    offline = build_environment(PIP_NO_INDEX="1", PIP_FIND_LINKS=Path(wheels).resolve().as_uri(),
                                PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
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

# Each folder where CMake's own search finds a program of NAMES, the ones
# found so far ignored.
PROGRAM_PROBE = """cmake_minimum_required(VERSION 3.18)
project(probe NONE)
set(found)
foreach(round RANGE 100)
  find_program(program NAMES ${NAMES} NAMES_PER_DIR)
  if(NOT program)
    break()
  endif()
  get_filename_component(folder "${program}" DIRECTORY)
  list(APPEND found "${folder}")
  list(APPEND CMAKE_IGNORE_PATH "${folder}")
  unset(program CACHE)
  unset(program)
endforeach()
message(STATUS "probe: ${found}")
"""


def without_programs(names, links, environment, cmake_search):
    """`environment` with every program of `names` on PATH, by any name that
    leads to the same file, out of sight, as on a machine that lacks them:
    PATH is a folder of links to every other program on PATH, and, with
    `cmake_search`, CMake ignores the folders where its own search would
    still find one of `names`."""
    folders = environment["PATH"].split(os.pathsep)
    hidden = {os.path.realpath(Path(folder or ".") / name) for folder in folders for name in names
              if os.path.isfile(Path(folder or ".") / name)}
    links = Path(links)
    shutil.rmtree(links, ignore_errors=True)
    links.mkdir(parents=True)
    for folder in folders:
        try:
            entries = sorted(os.scandir(folder or "."), key=lambda e: e.name)
        except OSError:
            continue
        for entry in entries:
            link = links / entry.name
            if (os.path.lexists(link) or not os.path.isfile(entry.path) or not os.access(entry.path, os.X_OK)
                    or os.path.realpath(entry.path) in hidden):
                continue
            link.symlink_to(os.path.abspath(entry.path))
    environment = {**environment, "PATH": str(links)}
    if cmake_search:
        # A compiler named by CXX would be CMake's choice whatever PATH holds.
        environment.pop("CXX", None)
        ignored = cmake_probe(PROGRAM_PROBE, environment, [f"-DNAMES={';'.join(names)}"])
        environment["CMAKE_ARGS"] = f"-DCMAKE_IGNORE_PATH={';'.join(ignored)}"
        print(f"CMAKE_ARGS={environment['CMAKE_ARGS']}", flush=True)
    return environment


def missing_tools(python, source, folder):
    copy_source(source, Path(folder) / "source")
    venv_python = new_venv(python, Path(folder) / "venv")
    cases = [
        ("cmake", ["cmake"], False, "needs CMake"),
        ("the C++ compiler", ["c++", "g++", "clang++", "CC", "cl", "icpx", "icx"], True,
         "needs a C++17 compiler"),
    ]
    for what, names, cmake_search, line in cases:
        command = [venv_python, "-m", "pip", "install", *PIP_OFFLINE, "--no-build-isolation",
                   Path(folder) / "source"]
        print(f"== without {what}", flush=True)
        environment = without_programs(names, Path(folder) / "path", build_environment(), cmake_search)
        result = subprocess.run([str(c) for c in command], capture_output=True, text=True, env=environment)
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
             "install": install, "pytest": run_pytest,
             "missing-tools": missing_tools, "hidden-run": lambda *a: hidden_run(list(a))}
    steps[step](*rest)


if __name__ == "__main__":
    main(sys.argv[1:])
