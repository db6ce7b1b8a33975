// The instance argument of Encoder's methods.  pybind11's own loading of an
// instance would hand over storage that no constructor ran on when the
// object came from Encoder.__new__ alone, and a null instance for None; this
// caster refuses both before any operation runs.
#pragma once

#include <pybind11/pybind11.h>

#include "encoder/encoder.h"

namespace rastrum {

// An Encoder that a Python instance holds; only this caster makes one.
class EncoderInstance {
public:
    explicit EncoderInstance(Encoder &encoder) : encoder_(&encoder) {}
    Encoder &operator*() const { return *encoder_; }
    Encoder *operator->() const { return encoder_; }

private:
    Encoder *encoder_;
};

}  // namespace rastrum

namespace pybind11::detail {

template <>
class type_caster<rastrum::EncoderInstance> {
public:
    // Shown in signatures as the class itself: rastrum.Encoder.
    static constexpr auto name = make_caster<rastrum::Encoder>::name;

    bool load(handle src, bool /*convert*/) {
        // Called through the class with None for the instance.
        if (src.is_none()) throw cast_error("");
        if (!isinstance<rastrum::Encoder>(src)) return false;
        auto *inst = reinterpret_cast<instance *>(src.ptr());
        value_and_holder holder = inst->get_value_and_holder(get_type_info(typeid(rastrum::Encoder)));
        if (!holder.holder_constructed())
            throw value_error("rastrum.Encoder.__init__() was not called on this instance");
        encoder_ = holder.value_ptr<rastrum::Encoder>();
        return true;
    }

    template <typename>
    using cast_op_type = rastrum::EncoderInstance;
    explicit operator rastrum::EncoderInstance() { return rastrum::EncoderInstance(*encoder_); }

private:
    rastrum::Encoder *encoder_ = nullptr;
};

}  // namespace pybind11::detail
