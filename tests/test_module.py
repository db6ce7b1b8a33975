"""The module and the class as Python sees them: import, signatures,
argument matching and conversion, and refused calls."""

import importlib
import pathlib
import shutil
import sys

import numpy as np
import pytest

import rastrum
from conftest import run_python

INIT_SIGNATURE = (
    "rastrum.Encoder(image: numpy.ndarray, dac_bits: typing.SupportsInt | typing.SupportsIndex = 8, "
    "dac_frequency_hz: typing.SupportsFloat | typing.SupportsIndex = 14318000.0)")

DOCS = {
    "__init__": "__init__(self: rastrum.Encoder, image: numpy.ndarray, dac_bits: typing.SupportsInt | "
                "typing.SupportsIndex = 8, dac_frequency_hz: typing.SupportsFloat | typing.SupportsIndex "
                "= 14318000.0) -> None\n",
    "encode": "encode(self: rastrum.Encoder) -> None\n",
    "save_as_c_header": "save_as_c_header(self: rastrum.Encoder, arg0: str) -> None\n",
    "get_samples_per_line": "get_samples_per_line(self: rastrum.Encoder) -> int\n",
    "get_ntsc_total_lines": "get_ntsc_total_lines(self: rastrum.Encoder) -> int\n",
    "get_framebuffer": "get_framebuffer(self: rastrum.Encoder) -> numpy.typing.NDArray[numpy.uint16]\n",
}

PICTURE = np.zeros((2, 4, 3), np.uint8)


def init_error(invoked):
    return ("__init__(): incompatible constructor arguments. The following argument types are "
            f"supported:\n    1. {INIT_SIGNATURE}\n\nInvoked with: {invoked}")


def test_import_does_not_load_numpy_and_module_holds_only_encoder():
    result = run_python("""
        import sys, rastrum
        print("numpy" in sys.modules)
        print(sorted(k for k in vars(rastrum) if not k.startswith("__")))
        print(rastrum.__doc__)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["False", "['Encoder']", "None"]


def test_class_names_and_docs():
    assert rastrum.Encoder.__module__ == "rastrum"
    assert rastrum.Encoder.__qualname__ == "Encoder"
    assert rastrum.Encoder.__doc__ is None
    assert type(rastrum.Encoder).__name__ == "pybind11_type"
    # __init__ keeps the place of the type's own slot in the class dict.
    methods = [k for k in vars(rastrum.Encoder) if k in DOCS or k == "_pybind11_conduit_v1_"]
    assert methods == ["__init__", "_pybind11_conduit_v1_", *list(DOCS)[1:]]
    for name, doc in DOCS.items():
        assert getattr(rastrum.Encoder, name).__doc__ == doc


def test_reimport_gives_the_same_module_and_class():
    module, cls = rastrum, rastrum.Encoder
    del sys.modules["rastrum"]
    again = importlib.import_module("rastrum")
    assert again is module and again.Encoder is cls
    assert importlib.reload(again) is module


@pytest.mark.parametrize("version", ["3.13", "3.15"])
def test_other_interpreter_refuses_the_module(version):
    python = shutil.which(f"python{version}")
    if python is None:
        pytest.skip(f"python{version} is not installed")
    result = run_python("""
        import importlib.machinery, importlib.util, sys
        loader = importlib.machinery.ExtensionFileLoader("rastrum", sys.argv[1])
        spec = importlib.util.spec_from_file_location("rastrum", sys.argv[1], loader=loader)
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as e:
            print(e)
        print(sys.version)
    """, rastrum.__file__, executable=python)
    message, interpreter = result.stdout.splitlines()[:2]
    assert interpreter.startswith(version)
    assert message == ("Python version mismatch: module was compiled for Python 3.14, but the "
                       f"interpreter version is incompatible: {interpreter}.")


def test_subinterpreter_refuses_the_module():
    result = run_python("""
        from concurrent import interpreters
        interp = interpreters.create()
        try:
            interp.exec("import rastrum")
        except interpreters.ExecutionFailed as e:
            print(e.excinfo.type.__name__)
            print(e.excinfo.msg)
    """)
    assert result.returncode == 0, result.stderr
    kind, message = result.stdout.splitlines()[:2]
    assert kind == "ImportError"
    assert "rastrum" in message and "subinterpreter" in message


@pytest.mark.parametrize("kwargs", [
    {},
    {"dac_bits": 8, "dac_frequency_hz": 14318000.0},
    {"dac_frequency_hz": 14318000.0, "dac_bits": 8},
    {"dac_frequency_hz": 14318000},
])
def test_construction_forms_agree(kwargs):
    e = rastrum.Encoder(PICTURE, **kwargs)
    assert (e.get_samples_per_line(), e.get_ntsc_total_lines()) == (910, 24)


def test_all_by_keyword():
    e = rastrum.Encoder(dac_frequency_hz=27000000.0, image=PICTURE, dac_bits=8)
    assert e.get_samples_per_line() == 1716


@pytest.mark.parametrize("dac_bits, black_code", [
    (True, 0),
    (np.int64(10), 237),
    (np.float32(10.7), 237),
    (10, 237),
])
def test_dac_bits_conversions(dac_bits, black_code):
    # The equalizing line's first half sits at black_level.
    e = rastrum.Encoder(PICTURE, dac_bits=dac_bits)
    e.encode()
    assert e.get_framebuffer()[100] == black_code


@pytest.mark.parametrize("dac_bits, shown", [
    (8.0, "8.0"), (-1, "-1"), (4294967296, "4294967296"), ("8", "'8'"), (np.float64(8), "np.float64(8.0)"),
])
def test_dac_bits_refused(dac_bits, shown):
    with pytest.raises(TypeError) as info:
        rastrum.Encoder(PICTURE, dac_bits)
    assert str(info.value) == init_error(f"{PICTURE!r}, {shown}")


def test_dac_bits_full_range_passes_the_binding():
    # The binding takes it; the encoder refuses codes wider than 16 bits.
    with pytest.raises(ValueError):
        rastrum.Encoder(PICTURE, 4294967295)


@pytest.mark.parametrize("rate", ["14318000", None, 10 ** 400])
def test_dac_frequency_refused(rate):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        rastrum.Encoder(PICTURE, dac_frequency_hz=rate)


@pytest.mark.parametrize("image, shown", [
    ([[[0, 0, 0]]], "[[[0, 0, 0]]]"),
    (None, "None"),
    (b"abc", "b'abc'"),
])
def test_image_must_be_an_array(image, shown):
    with pytest.raises(TypeError) as info:
        rastrum.Encoder(image)
    assert str(info.value) == init_error(shown)


def test_keyword_arguments_in_message():
    with pytest.raises(TypeError) as info:
        rastrum.Encoder(None, colour=1)
    assert str(info.value) == init_error("None; kwargs: colour=1")


@pytest.mark.parametrize("method, args", [
    ("encode", (1,)),
    ("get_samples_per_line", (None,)),
    ("get_framebuffer", (0,)),
])
def test_method_extra_argument(method, args):
    e = rastrum.Encoder(PICTURE)
    with pytest.raises(TypeError) as info:
        getattr(e, method)(*args)
    doc = DOCS[method].rstrip("\n")
    assert str(info.value) == (
        f"{method}(): incompatible function arguments. The following argument types are supported:\n"
        f"    1. {doc[len(method):]}\n\nInvoked with: {e!r}, {args[0]!r}")


@pytest.mark.parametrize("path", [pathlib.Path("x.h"), None])
def test_save_path_refused(path, tmp_path):
    e = rastrum.Encoder(PICTURE)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        e.save_as_c_header(path)


def test_save_path_by_keyword_refused():
    e = rastrum.Encoder(PICTURE)
    with pytest.raises(TypeError, match="kwargs: arg0='x.h'"):
        e.save_as_c_header(arg0="x.h")


def test_methods_through_the_class_with_none_instance(tmp_path):
    # In a subprocess, so that a crash fails the test instead of the run.
    result = run_python("""
        import sys, rastrum
        for name, args in [("encode", ()), ("save_as_c_header", (sys.argv[1],)),
                           ("get_samples_per_line", ()), ("get_ntsc_total_lines", ()),
                           ("get_framebuffer", ())]:
            try:
                getattr(rastrum.Encoder, name)(None, *args)
                print(name, "returned")
            except Exception as e:
                print(name, type(e).__name__, repr(str(e)))
    """, str(tmp_path / "none.h"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"{name} RuntimeError ''" for name in
        ["encode", "save_as_c_header", "get_samples_per_line", "get_ntsc_total_lines", "get_framebuffer"]]
    assert not (tmp_path / "none.h").exists()


def test_instance_without_init_refuses_every_method(tmp_path):
    result = run_python("""
        import sys, rastrum
        for name, args in [("encode", ()), ("save_as_c_header", (sys.argv[1],)),
                           ("get_samples_per_line", ()), ("get_ntsc_total_lines", ()),
                           ("get_framebuffer", ())]:
            e = rastrum.Encoder.__new__(rastrum.Encoder)
            try:
                getattr(e, name)(*args)
                print(name, "returned")
            except Exception as ex:
                print(name, type(ex).__name__, ex)
    """, str(tmp_path / "new.h"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        f"{name} ValueError rastrum.Encoder.__init__() was not called on this instance" for name in
        ["encode", "save_as_c_header", "get_samples_per_line", "get_ntsc_total_lines", "get_framebuffer"]]
    assert not (tmp_path / "new.h").exists()


def test_init_with_invalid_self():
    with pytest.raises(TypeError, match=r"^__init__\(self, \.\.\.\) called with invalid or missing `self` argument$"):
        rastrum.Encoder.__init__(None, PICTURE)
    with pytest.raises(TypeError, match="called with invalid or missing `self` argument"):
        rastrum.Encoder.__init__()


def test_second_init_keeps_the_first_encoder():
    e = rastrum.Encoder(PICTURE)
    assert e.__init__(np.zeros((10, 4, 3), np.uint8)) is None
    assert e.__init__("anything", x=1) is None
    assert e.get_ntsc_total_lines() == 24


def test_no_new_attributes():
    with pytest.raises(AttributeError):
        rastrum.Encoder(PICTURE).colour = 1


def test_subclass_must_call_init():
    class Forgetful(rastrum.Encoder):
        def __init__(self):
            pass

    class Careful(rastrum.Encoder):
        def __init__(self):
            super().__init__(PICTURE)

    with pytest.raises(TypeError, match=r"^rastrum\.Encoder\.__init__\(\) must be called when overriding __init__$"):
        Forgetful()
    assert Careful().get_samples_per_line() == 910


def test_results_are_int_and_array():
    e = rastrum.Encoder(PICTURE)
    assert type(e.get_samples_per_line()) is int and type(e.get_ntsc_total_lines()) is int
    assert type(e.get_framebuffer()) is np.ndarray
    assert e.encode() is None
