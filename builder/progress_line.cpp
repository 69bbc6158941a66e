#include "builder/progress_line.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// The packing threads only ever try the lock: one that finds it taken
// leaves the line to the thread that holds it (the count still goes up),
// so no thread waits on the terminal. (A lock of flags: MinGW's threads
// have no std::mutex.)
struct State {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::atomic<unsigned> columns{0};
    std::atomic<size_t> done{0};
    size_t total = 0;
    std::string name;
    size_t shownWidth = 0;  // columns the line on screen takes
    std::chrono::steady_clock::time_point last;
    bool shownOnce = false;
};

State& TheState() {
    static State state;
    return state;
}

const auto REWRITE_PERIOD = std::chrono::milliseconds(100);

// The code point at `at` and its length in bytes; a malformed byte is one
// character.
uint32_t CodePoint(const std::string& s, size_t at, size_t* length) {
    unsigned char c = (unsigned char)s[at];
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (at + n > s.size()) n = 1;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) cp = cp << 6 | ((unsigned char)s[at + i] & 0x3F);
    *length = n;
    return cp;
}

// Columns a code point takes on a terminal: two for the wide East Asian
// ranges, one for anything else.
unsigned Columns(uint32_t cp) {
    static const uint32_t WIDE[][2] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
        {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
    };
    for (const auto& range : WIDE)
        if (cp >= range[0] && cp <= range[1]) return 2;
    return 1;
}

struct Piece {
    size_t start, length;
    unsigned columns;
};

std::vector<Piece> Characters(const std::string& s) {
    std::vector<Piece> pieces;
    for (size_t at = 0, n; at < s.size(); at += n) {
        uint32_t cp = CodePoint(s, at, &n);
        pieces.push_back(Piece{at, n, cp < 0x20 || cp == 0x7F ? 0u : Columns(cp)});
    }
    return pieces;
}

size_t Width(const std::string& s) {
    size_t width = 0;
    for (const Piece& p : Characters(s)) width += p.columns;
    return width;
}

// Control characters would move the cursor; they are left out.
std::string Printable(const std::string& s) {
    std::string out;
    for (const Piece& p : Characters(s))
        if (p.columns) out += s.substr(p.start, p.length);
    return out;
}

// `name` in at most `room` columns: its start and its end with "..."
// between them.
std::string ShortenMiddle(const std::string& name, size_t room) {
    if (Width(name) <= room) return name;
    if (room < 3) return std::string(room, '.');
    std::vector<Piece> pieces = Characters(name);
    size_t headRoom = (room - 3) / 2, tailRoom = room - 3 - headRoom;
    std::string head, tail;
    size_t used = 0;
    for (const Piece& p : pieces) {
        if (used + p.columns > headRoom) break;
        head += name.substr(p.start, p.length);
        used += p.columns;
    }
    used = 0;
    for (size_t i = pieces.size(); i-- > 0;) {
        if (used + pieces[i].columns > tailRoom) break;
        tail.insert(0, name.substr(pieces[i].start, pieces[i].length));
        used += pieces[i].columns;
    }
    return head + "..." + tail;
}

void Show(State& s, bool force) {
    auto now = std::chrono::steady_clock::now();
    if (!force && s.shownOnce && now - s.last < REWRITE_PERIOD) return;
    s.last = now;
    s.shownOnce = true;
    std::string line = FitProgressLine(s.done, s.total, s.name, s.columns);
    size_t width = Width(line);
    // Blanks over what a longer line before left.
    std::string padding(s.shownWidth > width ? s.shownWidth - width : 0, ' ');
    std::fprintf(stderr, "\r%s%s", line.c_str(), padding.c_str());
    if (!padding.empty()) std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    s.shownWidth = width;
}

}  // namespace

std::string FitProgressLine(size_t done, size_t total, const std::string& name, unsigned columns) {
    std::string line = "mksfx: packing " + std::to_string(done) + "/" + std::to_string(total);
    size_t room = columns > 0 ? columns - 1 : 0;
    if (Width(line) > room) return ShortenMiddle(line, room);
    std::string shown = Printable(name);
    if (shown.empty() || Width(line) + 2 >= room) return line;
    return line + ": " + ShortenMiddle(shown, room - Width(line) - 2);
}

void StartProgressLine(size_t total, unsigned columns) {
    State& s = TheState();
    while (s.busy.test_and_set(std::memory_order_acquire)) {
    }
    s.total = total;
    s.done = 0;
    s.name.clear();
    s.shownWidth = 0;
    s.shownOnce = false;
    s.columns = columns;
    s.busy.clear(std::memory_order_release);
}

void ProgressFileStarted(const std::string& name) {
    State& s = TheState();
    if (!s.columns || s.busy.test_and_set(std::memory_order_acquire)) return;
    s.name = name;
    Show(s, false);
    s.busy.clear(std::memory_order_release);
}

void ProgressFileDone() {
    State& s = TheState();
    if (!s.columns) return;
    s.done++;
    if (s.busy.test_and_set(std::memory_order_acquire)) return;
    Show(s, false);
    s.busy.clear(std::memory_order_release);
}

void EndProgressLine() {
    State& s = TheState();
    while (s.busy.test_and_set(std::memory_order_acquire)) {
    }
    if (s.columns && s.shownOnce) {
        std::fprintf(stderr, "\r%s\r", std::string(s.shownWidth, ' ').c_str());
        std::fflush(stderr);
    }
    s.columns = 0;
    s.busy.clear(std::memory_order_release);
}
