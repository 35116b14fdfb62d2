"""Every public function has a docstring, and the type stub lists exactly the
module's public names."""

import ast
import inspect
import types
from pathlib import Path

import brenvik

STUB = Path(__file__).resolve().parents[1] / "brenvik" / "__init__.pyi"


def public_names():
    return {name for name in dir(brenvik) if not name.startswith("_")}


def test_every_function_has_a_docstring_with_its_signature():
    for name in public_names():
        value = getattr(brenvik, name)
        if callable(value):
            doc = value.__doc__ or ""
            assert len(doc.strip()) > 40, name
    assert "transform" in brenvik.block_transform.__doc__ and "bottom_up" in brenvik.to_pixel_array.__doc__


def test_the_stub_declares_the_module_and_nothing_else():
    tree = ast.parse(STUB.read_text())
    declared = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            declared.add(node.target.id)
    assert declared - {"__version__"} == public_names() and "__version__" in declared
    # The stub's parameters are the module's.
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            names = [a.arg for a in node.args.args + node.args.kwonlyargs]
            function = getattr(brenvik, node.name)
            if isinstance(function, types.FunctionType):  # written in Python
                assert names == list(inspect.signature(function).parameters), node.name
                continue
            signature = function.__doc__.splitlines()[0]
            for argument in names:
                assert f"{argument}:" in signature or f"{argument}=" in signature, (node.name, argument, signature)
