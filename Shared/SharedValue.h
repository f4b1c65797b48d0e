#pragma once

// A number of a shared record that one thread writes while others read it
// (a channel's counters and state, a group's prompt): every access goes
// through an atomic reference, so a reader sees a whole value, never a torn
// one, and what the writer stored before it. It keeps the size and layout of
// the plain number, so the record's fixed form and the code that reads it as a
// number stay as they are. A read-modify-write (++, --, +=) is one atomic step.

#include <atomic>
#include <type_traits>

namespace strivel {

template <class T>
class SharedValue {
    static_assert(std::is_arithmetic_v<T>);

public:
    using value_type = T;

    constexpr SharedValue() = default;
    constexpr SharedValue(T value) : m_value(value) {}  // NOLINT(google-explicit-constructor): reads as the number
    SharedValue(const SharedValue& other) : m_value(other.load()) {}
    SharedValue& operator=(const SharedValue& other) {
        store(other.load());
        return *this;
    }
    SharedValue& operator=(T value) {
        store(value);
        return *this;
    }

    T load() const { return Ref().load(std::memory_order_acquire); }
    void store(T value) { Ref().store(value, std::memory_order_release); }
    // The value before; `value` takes its place in one step.
    T exchange(T value) { return Ref().exchange(value, std::memory_order_acq_rel); }
    operator T() const { return load(); }  // NOLINT(google-explicit-constructor)

    SharedValue& operator++() {
        Add(T(1));
        return *this;
    }
    SharedValue& operator--() {
        Add(T(-1));
        return *this;
    }
    T operator++(int) { return Add(T(1)) - T(1); }
    T operator--(int) { return Add(T(-1)) + T(1); }
    SharedValue& operator+=(T delta) {
        Add(delta);
        return *this;
    }

private:
    std::atomic_ref<T> Ref() const { return std::atomic_ref<T>(const_cast<T&>(m_value)); }
    // The new value.
    T Add(T delta) { return T(Ref().fetch_add(delta, std::memory_order_acq_rel) + delta); }

    alignas(std::atomic_ref<T>::required_alignment) T m_value{};
};

}  // namespace strivel
