// A value or the error that says why there is none: the one way the
// platform carries failures inside, shaped like std::expected (which our
// standard library does not have yet) so that it can become that later.
// At an exported function the error becomes the system's last error.
#pragma once

#include <windows.h>

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane::platform {

template <typename E>
class Unexpected {
public:
    constexpr explicit Unexpected(E error) : error_(std::move(error)) {}
    constexpr const E& error() const& { return error_; }
    constexpr E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// E defaults to the system's error codes, which is what most failures are.
template <typename T, typename E = DWORD>
class Result {
public:
    using value_type = T;
    using error_type = E;

    template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                          !std::is_same_v<std::remove_cvref_t<U>, Result>>>
    constexpr Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, const G&>>>
    constexpr Result(const Unexpected<G>& failure) : state_(std::in_place_index<1>, E(failure.error()))
    {
    }

    constexpr bool has_value() const { return state_.index() == 0; }
    constexpr explicit operator bool() const { return has_value(); }

    constexpr T& value() &
    {
        assert(has_value());
        return *std::get_if<0>(&state_);
    }
    constexpr const T& value() const&
    {
        assert(has_value());
        return *std::get_if<0>(&state_);
    }
    constexpr T&& value() && { return std::move(value()); }
    constexpr T& operator*() & { return value(); }
    constexpr const T& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(value()); }
    constexpr T* operator->() { return &value(); }
    constexpr const T* operator->() const { return &value(); }

    constexpr const E& error() const
    {
        assert(!has_value());
        return *std::get_if<1>(&state_);
    }

private:
    std::variant<T, E> state_;
};

// Success with nothing to carry, or the error.
template <typename E>
class Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    constexpr Result() = default;
    template <typename G, typename = std::enable_if_t<std::is_constructible_v<E, const G&>>>
    constexpr Result(const Unexpected<G>& failure) : error_(std::in_place, failure.error())
    {
    }

    constexpr bool has_value() const { return !error_.has_value(); }
    constexpr explicit operator bool() const { return has_value(); }

    constexpr const E& error() const
    {
        assert(!has_value());
        return *error_;
    }

private:
    std::optional<E> error_;
};

} // namespace veltrane::platform
