#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vesk::book {

// Why a book can't be read: a short code and a sentence for the person, both handed on unchanged.
struct Refusal {
    std::string code;
    std::string message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The outcome of a reading step: a value or the refusal that ended it.
template <class T>
class Read {
public:
    Read(T value) : outcome_(std::move(value)) {}
    Read(Refusal refusal) : outcome_(std::move(refusal)) {}

    bool ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(outcome_); }
    const T& value() const& { return std::get<0>(outcome_); }
    T&& value() && { return std::get<0>(std::move(outcome_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Refusal& refusal() const& { return std::get<1>(outcome_); }
    Refusal&& refusal() && { return std::get<1>(std::move(outcome_)); }

private:
    std::variant<T, Refusal> outcome_;
};

}  // namespace vesk::book
