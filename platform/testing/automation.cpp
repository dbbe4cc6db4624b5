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
#include "window/window.h"

#include <commctrl.h>
#include <windows.h>

#include <malloc.h>
#include <poll.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Present only in a sanitizer build.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace veltrane::platform {

namespace {

constexpr UINT_PTR kTimerId = 0x7A71;
constexpr UINT kPollInterval = 30;
constexpr size_t kMaxCommandLength = 4096;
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

std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::optional<int> number(const std::string& word)
{
    int value = 0;
    int base = word.starts_with("0x") ? 16 : 10;
    const char* begin = word.data() + (base == 16 ? 2 : 0);
    auto [end, error] = std::from_chars(begin, word.data() + word.size(), value, base);
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::string error_answer(std::string_view why) { return "{\"error\":" + quoted(why) + "}"; }

std::string input_answer(const std::vector<std::string>& words)
{
    HeadlessDisplay* screen = headless_display();
    if (!screen)
        return error_answer("input is given through the desktop on this display");
    const std::string& verb = words[0];
    if (verb == "close") {
        request_close(*screen);
        return "{\"ok\":true}";
    }
    if (words.size() != 3)
        return error_answer("expected two numbers");
    std::optional<int> first = number(words[1]);
    std::optional<int> second = number(words[2]);
    if (!first || !second)
        return error_answer("expected two numbers");
    if (verb == "tap") {
        tap(*screen, *first, *second);
    } else if (verb == "doubletap") {
        double_tap(*screen, *first, *second);
    } else {
        UINT vk = static_cast<UINT>(*first) & 0xFF;
        Modifier modifiers = Modifier(static_cast<unsigned>(*second) & 7);
        press_key(*screen, vk, modifiers, typed_character(vk, modifiers));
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

std::string answer(const std::string& line)
{
    std::vector<std::string> words = words_of(line);
    if (words.empty())
        return error_answer("empty command");
    const std::string& verb = words[0];
    if (verb == "ping")
        return "{\"pid\":" + std::to_string(getpid()) + ",\"display\":" + quoted(headless_display() ? "headless" : "x11") + "}";
    if (verb == "windows")
        return windows_answer();
    if (verb == "boxes")
        return boxes_answer();
    if (verb == "memory")
        return memory_answer();
    if (verb == "tap" || verb == "doubletap" || verb == "key" || verb == "close")
        return input_answer(words);
    return error_answer("unknown command: " + verb);
}

struct Client {
    UniqueFd fd;
    std::string in;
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
            clients_.push_back(Client { std::move(client) });
        }
    }

    bool read_commands(Client& client)
    {
        bool read_any = false;
        char buffer[4096];
        while (!client.closing) {
            ssize_t got = ::read(client.fd.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                client.closing = true;
                break;
            }
            if (got < 0)
                break;
            client.in.append(buffer, static_cast<size_t>(got));
            read_any = true;
        }
        for (size_t end; (end = client.in.find('\n')) != std::string::npos;) {
            std::string line = client.in.substr(0, end);
            client.in.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            client.out += answer(line) + "\n";
        }
        if (client.in.size() > kMaxCommandLength) {
            client.out += error_answer("command too long") + "\n";
            client.in.clear();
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
