"""The package as pip installed it into the environment running these tests
(steps.py install): its layout, version and metadata, and its stubs against
the compiled module. CTest sets PROJECT_VERSION, and PACKAGE_SOURCE to the
copy of the source the package was built from."""

import ast
import importlib.metadata
import inspect
import os
import pydoc
import sys
import sysconfig
from pathlib import Path

import corbisk_skelvane

PACKAGE = Path(corbisk_skelvane.__file__).parent
STUB = PACKAGE / "_corbisk_skelvane.pyi"
FUNCTIONS = ("corbisk", "skelvane", "kernel_path")


def test_version_is_the_projects():
    assert corbisk_skelvane.__version__ == os.environ["PROJECT_VERSION"]
    assert importlib.metadata.version("corbisk_skelvane") == os.environ["PROJECT_VERSION"]


def test_package_holds_the_extension_stubs_and_marker():
    extension = "_corbisk_skelvane" + sysconfig.get_config_var("EXT_SUFFIX")
    assert sorted(p.name for p in PACKAGE.iterdir() if p.name != "__pycache__") == \
        sorted(["__init__.py", extension, "_corbisk_skelvane.pyi", "py.typed"])
    for name in FUNCTIONS:
        assert getattr(corbisk_skelvane, name).__module__ == "corbisk_skelvane._corbisk_skelvane"


def test_metadata_carries_the_readme_license_python_and_numpy():
    metadata = importlib.metadata.metadata("corbisk_skelvane")
    readme = (Path(os.environ["PACKAGE_SOURCE"]) / "README.md").read_text()
    assert metadata["Description-Content-Type"] == "text/markdown"
    assert metadata.get_payload().strip() == readme.strip()
    assert metadata["License"] == "MIT"
    # The interpreter running this was tried: the metadata must say so.
    running = f"Programming Language :: Python :: {sys.version_info.major}.{sys.version_info.minor}"
    assert running in metadata.get_all("Classifier")
    assert any(r.startswith("numpy") for r in metadata.get_all("Requires-Dist"))


def test_help_shows_the_docstrings():
    for thing in [corbisk_skelvane, corbisk_skelvane.corbisk, corbisk_skelvane.skelvane]:
        shown = pydoc.render_doc(thing, renderer=pydoc.plaintext)
        assert thing.__doc__.splitlines()[0] in shown


def stub_functions():
    """Each function of the stub: its definitions (one per overload)."""
    found = {}
    for node in ast.parse(STUB.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            found.setdefault(node.name, []).append(node)
    return found


def runtime_signature(function):
    """The function's parameters: its text signature, or where it has none,
    the line pybind11 wrote at the head of its docstring."""
    if function.__text_signature__:
        return ast.parse(f"def f{function.__text_signature__}: ...").body[0].args
    first = function.__doc__.splitlines()[0]
    return ast.parse(f"def {first}: ...").body[0].args


def documentation(function):
    """The function's docstring without pybind11's signature line."""
    if function.__text_signature__:
        return function.__doc__
    return function.__doc__.split("\n", 2)[2]


def parameters(arguments):
    return ([a.arg for a in arguments.posonlyargs + arguments.args], [a.arg for a in arguments.kwonlyargs],
            arguments.vararg, arguments.kwarg)


def test_stub_has_every_function_with_the_modules_parameters():
    stubbed = stub_functions()
    assert sorted(stubbed) == sorted(FUNCTIONS)
    for name, definitions in stubbed.items():
        want = parameters(runtime_signature(getattr(corbisk_skelvane, name)))
        for definition in definitions:
            assert parameters(definition.args) == want, (name, definition.lineno)


def test_stub_docstrings_are_the_modules():
    # One docstring per function, on its first definition, equal to the
    # module's own without pybind11's signature line; and each class's.
    update = "the stub's docstring differs: run tools/make-help.py"
    for name, definitions in stub_functions().items():
        docstrings = [ast.get_docstring(d) for d in definitions]
        assert docstrings[0] is not None and not any(docstrings[1:]), name
        module_doc = documentation(getattr(corbisk_skelvane, name))
        assert docstrings[0] == inspect.cleandoc(module_doc), f"{name}: {update}"
    classes = [node for node in ast.parse(STUB.read_text()).body if isinstance(node, ast.ClassDef)]
    assert [c.name for c in classes] == ["InputWarning"]
    for node in classes:
        module_doc = getattr(corbisk_skelvane, node.name).__doc__
        assert ast.get_docstring(node) == inspect.cleandoc(module_doc), f"{node.name}: {update}"


def test_input_warning_is_the_packages_own_user_warning():
    assert issubclass(corbisk_skelvane.InputWarning, UserWarning)
    assert corbisk_skelvane.InputWarning.__module__ == "corbisk_skelvane"
    assert "InputWarning" in corbisk_skelvane.__all__


def test_typed_caller_gets_what_its_annotations_say():
    sys.path.insert(0, str(Path(__file__).parent))
    try:
        import typed_caller
    finally:
        sys.path.pop(0)
    typed_caller.single_pose_calls()
    typed_caller.stack_calls()
