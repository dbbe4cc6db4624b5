// Owners for XCB connections, replies, errors and server-side resources, so
// every create meets its free and no reply or error leaks.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace veltrane::platform::x11 {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// XCB hands out replies and errors allocated with malloc.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;

// Collects the reply of a cookie; an error (the window went away, say) is
// freed and comes back as no reply.
template <typename T, typename Cookie, typename ReplyFunction>
Reply<T> collect(xcb_connection_t* connection, ReplyFunction reply_function, Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply<T> reply(reply_function(connection, cookie, &error));
    Error owned(error);
    if (error)
        return nullptr;
    return reply;
}

// True when a checked request succeeded; its error, if any, is freed.
inline bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    Error error(xcb_request_check(connection, cookie));
    return !error;
}

// A server resource made by one of our requests (a window, a GC), freed with
// the matching request when the owner goes.
template <xcb_void_cookie_t (*Free)(xcb_connection_t*, uint32_t)>
class Resource {
public:
    Resource() = default;
    Resource(xcb_connection_t* connection, uint32_t id) : connection_(connection), id_(id) {}
    ~Resource() { reset(); }
    Resource(Resource&& other) noexcept
        : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0))
    {
    }
    Resource& operator=(Resource&& other) noexcept
    {
        if (this != &other) {
            reset();
            connection_ = std::exchange(other.connection_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    uint32_t get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset()
    {
        // A connection that has failed takes no more requests.
        if (id_ && connection_ && !xcb_connection_has_error(connection_))
            Free(connection_, id_);
        id_ = 0;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    uint32_t id_ = 0;
};

using OwnedWindow = Resource<xcb_destroy_window>;
using OwnedGc = Resource<xcb_free_gc>;

} // namespace veltrane::platform::x11
