# SPDX-License-Identifier: MIT
"""The package's public surface: every public name has a docstring, every public function
and method typed parameters and result, and no parameter of a public signature is private."""

import inspect

import quenda


def public_callables():
    for name in quenda.__all__:
        obj = getattr(quenda, name)
        if inspect.isfunction(obj):
            yield name, obj
        elif inspect.isclass(obj):
            yield name, obj
            for member, value in vars(obj).items():
                if member.startswith("_") and member != "__init__":
                    continue
                if isinstance(value, property):
                    yield f"{name}.{member}", value.fget
                elif inspect.isfunction(value):
                    yield f"{name}.{member}", value


def test_every_public_name_says_what_it_is():
    undocumented = [name for name, obj in public_callables()
                    if not name.endswith(".__init__") and not (obj.__doc__ or "").strip()]
    assert undocumented == []


def test_public_signatures_are_typed_and_have_no_private_parameter():
    problems = []
    for name, obj in public_callables():
        if not inspect.isfunction(obj) or obj.__module__.startswith("dataclasses"):
            continue
        signature = inspect.signature(obj)
        for parameter in list(signature.parameters.values())[1:] if "." in name else \
                signature.parameters.values():
            if parameter.name.startswith("_"):
                problems.append(f"{name}: private parameter {parameter.name}")
            if parameter.annotation is inspect.Parameter.empty and parameter.kind not in (
                    parameter.VAR_POSITIONAL, parameter.VAR_KEYWORD):
                problems.append(f"{name}: {parameter.name} has no type")
        if signature.return_annotation is inspect.Signature.empty:
            problems.append(f"{name}: no result type")
    assert problems == []
    assert "_whole" not in str(inspect.signature(quenda.Card.stream))
