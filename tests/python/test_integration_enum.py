"""The colour-type enum of the integration submodule."""
import copy
import operator
import pickle

import pytest

import open3d

integration = open3d.integration
ColorType = integration.TSDFVolumeColorType
DOC = "Enum class for TSDFVolumeColorType."


def test_entries_in_order_and_exported_as_the_same_objects():
    assert list(ColorType.__members__) == ["NoColor", "RGB8", "Gray32"]
    for name, number in [("NoColor", 0), ("RGB8", 1), ("Gray32", 2)]:
        entry = getattr(ColorType, name)
        assert getattr(integration, name) is entry
        assert ColorType.__members__[name] is entry
        assert int(entry) == number
        assert entry.name == name
        assert repr(entry) == "TSDFVolumeColorType." + name


def test_doc_is_the_same_on_the_type_and_its_values():
    assert ColorType.__doc__ == DOC
    assert ColorType.Gray32.__doc__ == DOC
    assert ColorType(7).__doc__ == DOC


def test_integer_constructor_accepts_any_int():
    assert ColorType(1) == ColorType.RGB8
    unknown = ColorType(7)
    assert int(unknown) == 7
    assert unknown.name == "???"
    assert repr(unknown) == "TSDFVolumeColorType.???"
    with pytest.raises(TypeError):
        ColorType("RGB8")


def test_equality_is_only_between_values_of_the_enum():
    assert not (ColorType.RGB8 == 1)
    assert ColorType.RGB8 != 1
    assert ColorType.RGB8 == ColorType(1)
    assert ColorType.RGB8 != ColorType.Gray32
    assert hash(ColorType.Gray32) == 2


@pytest.mark.parametrize("op", [operator.lt, operator.gt, operator.le, operator.ge])
def test_ordering_needs_two_values_of_the_enum(op):
    assert op(ColorType.NoColor, ColorType.Gray32) == op(0, 2)
    with pytest.raises(TypeError, match="^Expected an enumeration of matching type!$"):
        op(ColorType.RGB8, 2)


def test_setstate_changes_the_value_in_place():
    value = ColorType(0)
    assert value.__setstate__(2) is None
    assert value == ColorType.Gray32
    assert value.__getstate__() == 2
    # Copying and pickling build a bare value and fill it through __setstate__.
    assert copy.copy(ColorType.RGB8) == ColorType.RGB8
    assert copy.deepcopy([ColorType.Gray32]) == [ColorType.Gray32]
    assert pickle.loads(pickle.dumps(ColorType(7))) == ColorType(7)
