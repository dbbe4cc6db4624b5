// The automation channel for tests of the real binary: a listening Unix
// socket polled from a timer of whichever message loop runs, answering line
// commands with JSON about our windows, lists and message boxes.
#include "testing/automation.h"

#include "base/text.h"
#include "base/unique_fd.h"
#include "dialogs/messagebox.h"
#include "dialogs/modal.h"
#include "display/display.h"
#include "display/headless/headless_display.h"
#include "display/headless/headless_input.h"
#include "process/process_events.h"
#include "testing/automation_request.h"
#include "window/window.h"

#include <commctrl.h>
#include <windows.h>

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Present only in a sanitizer build.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace veltrane::platform {

namespace {

constexpr UINT_PTR kTimerId = 0x7A71;
constexpr UINT kPollInterval = 30;
// What one client may hold of the program: its unanswered output (a client
// that sends requests without reading the answers is dropped when it passes
// this), and how much it is read in one round, so that others get their turn.
constexpr size_t kMaxUnsentOutput = 4 << 20;
constexpr size_t kReadPerRound = 64 << 10;
constexpr size_t kMaxClients = 16;
constexpr const char16_t* kListClass = u"SysListView32";
constexpr const char16_t* kMenuBarClass = u"menu_worker";
constexpr UINT kGetItemRect = LVM_FIRST + 14;

// Text as a JSON string literal, from UTF-16 through UTF-8.
std::string quoted(std::string_view utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string quoted(std::u16string_view text) { return quoted(to_utf8(text)); }

std::string handle_number(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

std::string rect_json(const RECT& rect)
{
    return "{\"left\":" + std::to_string(rect.left) + ",\"top\":" + std::to_string(rect.top) +
           ",\"right\":" + std::to_string(rect.right) + ",\"bottom\":" + std::to_string(rect.bottom) + "}";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

std::u16string list_row_text(HWND list, int row)
{
    WCHAR text[256] = {};
    LVITEMW item {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// The rows as the list itself reports them, with where each sits on the
// screen when the list can say.
std::string list_json(HWND list)
{
    RECT client {};
    GetClientRect(list, &client);
    POINT origin { 0, 0 };
    ClientToScreen(list, &origin);
    std::string out = ",\"rows\":[";
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        LVITEMW item {};
        item.mask = LVIF_PARAM | LVIF_STATE;
        item.iItem = row;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (row)
            out += ',';
        out += "{\"text\":" + quoted(list_row_text(list, row)) + ",\"tag\":" +
               std::to_string(static_cast<uint32_t>(item.lParam)) +
               ",\"selected\":" + boolean(item.state & LVIS_SELECTED);
        RECT bounds {};
        bounds.left = 0; // the whole row
        if (SendMessageW(list, kGetItemRect, row, reinterpret_cast<LPARAM>(&bounds))) {
            OffsetRect(&bounds, origin.x, origin.y);
            out += ",\"rect\":" + rect_json(bounds);
        }
        out += '}';
    }
    out += "],\"selection_mark\":" + std::to_string(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    out += ",\"top_index\":" + std::to_string(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    WCHAR header[128] = {};
    LVCOLUMNW column {};
    column.mask = LVCF_TEXT;
    column.pszText = header;
    column.cchTextMax = 128;
    if (SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)))
        out += ",\"header\":" + quoted(std::u16string_view(header));
    return out;
}

// The menu bar's buttons, so that tests can tap them where a person would.
std::string menu_bar_json(HWND bar)
{
    std::string out = ",\"buttons\":[";
    int count = static_cast<int>(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
    bool first = true;
    for (int index = 0; index < count; ++index) {
        TBBUTTON button {};
        if (!SendMessageW(bar, TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&button)) || !button.idCommand)
            continue;
        RECT rect {};
        if (!SendMessageW(bar, TB_GETRECT, button.idCommand, reinterpret_cast<LPARAM>(&rect)))
            continue;
        POINT origin { 0, 0 };
        ClientToScreen(bar, &origin);
        OffsetRect(&rect, origin.x, origin.y);
        out += std::string(first ? "" : ",") + "{\"command\":" + std::to_string(button.idCommand) +
               ",\"enabled\":" + boolean(SendMessageW(bar, TB_ISBUTTONENABLED, button.idCommand, 0)) +
               ",\"rect\":" + rect_json(rect) + "}";
        first = false;
    }
    return out + "]";
}

std::string window_json(HWND handle)
{
    Window* window = find_window(handle);
    if (!window)
        return "null";
    std::u16string_view class_name = window->window_class ? std::u16string_view(window->window_class->name) : u"";
    RECT rect {};
    GetWindowRect(handle, &rect);
    std::string out = "{\"handle\":" + handle_number(handle) + ",\"class\":" + quoted(class_name) +
                      ",\"title\":" + quoted(window->text) + ",\"id\":" + std::to_string(window->id) +
                      ",\"rect\":" + rect_json(rect) + ",\"visible\":" + boolean(IsWindowVisible(handle)) +
                      ",\"enabled\":" + boolean(IsWindowEnabled(handle)) +
                      ",\"active\":" + boolean(GetActiveWindow() == handle) +
                      ",\"focus\":" + boolean(GetFocus() == handle);
    if (window->owner)
        out += ",\"owner\":" + handle_number(window->owner);
    if (std::optional<RECT> done = caption_button_rect(*window))
        out += ",\"done_button\":" + rect_json(*done);
    if (class_name == kListClass)
        out += list_json(handle);
    else if (class_name == kMenuBarClass)
        out += menu_bar_json(handle);
    out += ",\"children\":[";
    // Copied: asking a control about itself must not disturb the walk.
    std::vector<HWND> children = window->children;
    bool first = true;
    for (HWND child : children) {
        if (!find_window(child))
            continue;
        out += (first ? "" : ",") + window_json(child);
        first = false;
    }
    return out + "]}";
}

std::string windows_answer()
{
    std::vector<HWND> tops = own_top_levels();
    std::string out = "{\"windows\":[";
    bool first = true;
    for (HWND top : tops) {
        if (!find_window(top))
            continue;
        out += (first ? "" : ",") + window_json(top);
        first = false;
    }
    return out + "]}";
}

std::string boxes_answer()
{
    std::string out = "{\"shown\":[";
    bool first = true;
    for (const ShownMessageBox& box : message_boxes_shown()) {
        out += std::string(first ? "" : ",") + "{\"handle\":" + handle_number(box.window) +
               ",\"text\":" + quoted(box.text) + ",\"caption\":" + quoted(box.caption) +
               ",\"owner\":" + handle_number(box.owner) + ",\"open\":" + boolean(IsWindow(box.window) && IsWindowVisible(box.window)) + "}";
        first = false;
    }
    out += "],\"open\":[";
    first = true;
    for (HWND dialog : running_modal_dialogs()) {
        Window* window = find_window(dialog);
        out += std::string(first ? "" : ",") + "{\"handle\":" + handle_number(dialog) +
               ",\"title\":" + quoted(window ? std::u16string_view(window->text) : u"") + "}";
        first = false;
    }
    return out + "]}";
}

HeadlessDisplay* headless_display()
{
    return has_display() ? dynamic_cast<HeadlessDisplay*>(&display()) : nullptr;
}

// The character a key types on its own: letters, digits and space.
char32_t typed_character(UINT vk, Modifier modifiers)
{
    if (has(modifiers, Modifier::Control) || has(modifiers, Modifier::Alt))
        return 0;
    if (vk >= 'A' && vk <= 'Z')
        return has(modifiers, Modifier::Shift) ? vk : vk - 'A' + 'a';
    if ((vk >= '0' && vk <= '9') || vk == ' ')
        return vk;
    return 0;
}

std::string error_answer(std::string_view why) { return "{\"error\":" + quoted(why) + "}"; }

std::string input_answer(const Request& request)
{
    HeadlessDisplay* screen = headless_display();
    if (!screen)
        return error_answer("input is given through the desktop on this display");
    switch (request.verb) {
    case Request::Verb::Close:
        request_close(*screen);
        break;
    case Request::Verb::Tap:
        tap(*screen, request.first, request.second);
        break;
    case Request::Verb::DoubleTap:
        double_tap(*screen, request.first, request.second);
        break;
    default: {
        UINT vk = static_cast<UINT>(request.first) & 0xFF;
        Modifier modifiers = Modifier(static_cast<unsigned>(request.second) & 7);
        press_key(*screen, vk, modifiers, typed_character(vk, modifiers));
        break;
    }
    }
    return "{\"ok\":true}";
}

// The heap the program holds: what the allocator has handed out and not
// had back. In a sanitizer build its own allocator says; glibc's otherwise.
std::string memory_answer()
{
    size_t heap = __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : mallinfo2().uordblks;
    return "{\"heap\":" + std::to_string(heap) + "}";
}

std::string answer(std::string_view line)
{
    Result<Request, std::string> parsed = parse_request(line);
    if (!parsed)
        return error_answer(parsed.error());
    const Request& request = *parsed;
    switch (request.verb) {
    case Request::Verb::Ping:
        return "{\"pid\":" + std::to_string(getpid()) + ",\"display\":" + quoted(headless_display() ? "headless" : "x11") + "}";
    case Request::Verb::Windows:
        return windows_answer();
    case Request::Verb::Boxes:
        return boxes_answer();
    case Request::Verb::Memory:
        return memory_answer();
    default:
        return input_answer(request);
    }
}

struct Client {
    UniqueFd fd;
    RequestLines lines;
    std::string out;
    bool closing = false;
};

class Channel {
public:
    Channel(UniqueFd listener, std::string path, ino_t inode)
        : listener_(std::move(listener)), path_(std::move(path)), inode_(inode)
    {
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Only the socket we made goes, not whatever took its path since.
    ~Channel()
    {
        struct stat status {};
        if (::lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode_)
            ::unlink(path_.c_str());
    }

    // One round: new connections, commands that have arrived, answers that
    // can be written. Returns whether anything happened.
    bool serve()
    {
        bool busy = accept_clients();
        for (Client& client : clients_) {
            busy |= read_commands(client);
            busy |= write_answers(client);
        }
        std::erase_if(clients_, [](const Client& client) { return client.closing && client.out.empty(); });
        return busy;
    }

    // What becomes ready when a client has something for us, or can take
    // what we have for it.
    std::vector<pollfd> descriptors() const
    {
        std::vector<pollfd> fds { pollfd { listener_.get(), POLLIN, 0 } };
        for (const Client& client : clients_) {
            // A client that has closed stays readable for ever; only its
            // unsent answers still matter.
            short events = static_cast<short>((client.closing ? 0 : POLLIN) | (client.out.empty() ? 0 : POLLOUT));
            fds.push_back(pollfd { client.fd.get(), events, 0 });
        }
        return fds;
    }

    // Waits until a client has something for us, or the time is up.
    void wait(int milliseconds)
    {
        std::vector<pollfd> fds = descriptors();
        ::poll(fds.data(), fds.size(), milliseconds);
    }

private:
    bool accept_clients()
    {
        bool accepted = false;
        for (;;) {
            int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return accepted;
            UniqueFd client(fd);
            accepted = true;
            // Only our own user may drive or read the program, whatever the
            // socket's folder lets others reach.
            ucred peer {};
            socklen_t size = sizeof peer;
            if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
                continue;
            // A bounded number at a time: more are closed on arrival.
            if (clients_.size() >= kMaxClients)
                continue;
            clients_.push_back(Client { std::move(client) });
        }
    }

    bool read_commands(Client& client)
    {
        bool read_any = false;
        char buffer[4096];
        for (size_t taken = 0; !client.closing && taken < kReadPerRound; taken += sizeof buffer) {
            ssize_t got = ::read(client.fd.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                client.closing = true;
                break;
            }
            if (got < 0)
                break;
            read_any = true;
            for (const RequestLines::Line& line : client.lines.feed(std::string_view(buffer, static_cast<size_t>(got))))
                client.out += (line.too_long ? error_answer("command too long") : answer(line.text)) + "\n";
            if (client.out.size() > kMaxUnsentOutput) {
                // It asks and does not read: it is dropped, and what it was owed with it.
                client.out.clear();
                client.closing = true;
            }
        }
        return read_any;
    }

    bool write_answers(Client& client)
    {
        bool wrote = false;
        while (!client.out.empty()) {
            ssize_t sent = ::send(client.fd.get(), client.out.data(), client.out.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                client.out.clear();
                client.closing = true;
            }
            if (sent <= 0)
                break;
            client.out.erase(0, static_cast<size_t>(sent));
            wrote = true;
        }
        return wrote;
    }

    UniqueFd listener_;
    std::string path_;
    ino_t inode_;
    std::vector<Client> clients_;
};

// Lives until the program's static objects go, which removes the socket.
std::unique_ptr<Channel>& channel()
{
    static std::unique_ptr<Channel> running;
    return running;
}

void CALLBACK serve_channel(HWND, UINT, UINT_PTR, DWORD)
{
    Channel* running = channel().get();
    if (!running)
        return;
    if (running->serve())
        return;
    // On the headless display time does not pass while the program waits, so
    // the channel waits in its place instead of spinning.
    if (headless_display())
        running->wait(static_cast<int>(kPollInterval));
}

// Whether a socket at the address is stale: only when connecting is refused
// does no program listen on it. Whatever else happens, it may be alive.
bool nobody_answers(const sockaddr_un& address)
{
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.valid())
        return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return false;
    return errno == ECONNREFUSED || errno == ENOENT;
}

// The socket file goes when a signal ends the program, too. Only what a
// signal handler may do: the path and inode are kept in plain storage.
struct SocketToRemove {
    char path[sizeof(sockaddr_un::sun_path)] = {};
    ino_t inode = 0;
};
SocketToRemove g_socket_to_remove;

void remove_socket_file()
{
    struct stat status {};
    if (::lstat(g_socket_to_remove.path, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == g_socket_to_remove.inode)
        ::unlink(g_socket_to_remove.path);
}

void remove_socket_and_end(int signal_number)
{
    remove_socket_file();
    // Ended by the signal as it would have been without us.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void remove_socket_on_signals(const std::string& path, ino_t inode)
{
    std::memcpy(g_socket_to_remove.path, path.c_str(), path.size() + 1);
    g_socket_to_remove.inode = inode;
    for (int signal_number : { SIGTERM, SIGINT, SIGHUP }) {
        struct sigaction current {};
        // A signal ignored or handled by someone else is left as it is.
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction removing {};
        removing.sa_handler = remove_socket_and_end;
        sigemptyset(&removing.sa_mask);
        removing.sa_flags = SA_RESETHAND;
        ::sigaction(signal_number, &removing, nullptr);
    }
}

std::unique_ptr<Channel> open_channel(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "veltrane: automation path too long: %s\n", path.c_str());
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            std::fprintf(stderr, "veltrane: automation path exists and is not a socket: %s\n", path.c_str());
            return nullptr;
        }
        if (!nobody_answers(address)) {
            std::fprintf(stderr, "veltrane: automation socket %s is in use by a running program\n", path.c_str());
            return nullptr;
        }
        ::unlink(path.c_str()); // a socket left by an earlier run
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        std::perror("veltrane: automation socket");
        return nullptr;
    }
    // Nobody else may drive the program: the socket is ours alone from the start.
    mode_t previous = ::umask(0177);
    int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    struct stat made {};
    if (bound != 0 || ::listen(listener.get(), 8) != 0 || ::lstat(path.c_str(), &made) != 0) {
        std::fprintf(stderr, "veltrane: automation socket %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    ::chmod(path.c_str(), 0600);
    remove_socket_on_signals(path, made.st_ino);
    // End on our own row ends the process at once, past the static objects.
    add_process_termination_listener([](uint32_t pid) {
        if (pid == static_cast<uint32_t>(::getpid()))
            remove_socket_file();
    });
    return std::make_unique<Channel>(std::move(listener), path, made.st_ino);
}

} // namespace

void start_automation_from_environment()
{
    const char* path = std::getenv("VELTRANE_AUTOMATION");
    if (!path || !*path || channel())
        return;
    channel() = open_channel(path);
    if (!channel())
        return;
    // On the headless display time does not pass while the program waits,
    // so the channel is polled. Elsewhere its sockets wake the program, and
    // nothing else does: what the program does on its own is just as a
    // person sees it, input waiting nowhere for a wake-up.
    if (headless_display()) {
        SetTimer(nullptr, kTimerId, kPollInterval, serve_channel);
        return;
    }
    set_wait_source(WaitSource { [] { return channel() ? channel()->descriptors() : std::vector<pollfd> {}; },
                                 [] {
                                     if (channel())
                                         channel()->serve();
                                 } });
}

} // namespace veltrane::platform
