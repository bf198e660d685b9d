// SZDD compression with hash chains over the 4096-byte window.
#include "setup/szddcompress.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Compresses a byte string into SZDD form in one greedy pass: at each position the longest match
// found is taken if it has 3 bytes or more, otherwise the byte itself goes out. The compressor
// asks the match finder first and inserts the positions it has passed afterwards, so a search sees
// earlier positions only. Tokens wait until their flag byte is complete. The name function works
// apart from this and supplies the character that the header records.
constexpr std::size_t kWindow = 4096;
constexpr std::size_t kStart = kWindow - 16; // window slot of the first data byte
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 18;
// A match may reach back no further than the decoder's window still holds it.
constexpr std::size_t kMaxDistance = kWindow - kMaxMatch;
constexpr std::size_t kHashSize = 1 << 14;
constexpr int kMaxChain = 128; // bounds the search on repetitive data
constexpr std::int64_t kNone = -1;

// Needs three bytes from i on. Only the low four bits of the first byte survive the mask, so "abc"
// and "qbc" share a slot; Find therefore compares the bytes themselves.
std::size_t Hash(const std::string& d, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(d[i + k]); };
    return ((b(0) << 10) ^ (b(1) << 5) ^ b(2)) & (kHashSize - 1);
}

// Remembers where each 3-byte prefix was last seen within the window.
class MatchFinder {
public:
    explicit MatchFinder(const std::string& data) : data_(data) {
        head_.fill(kNone);
        prev_.assign(kWindow, kNone);
    }

    void Insert(std::size_t i) {
        if (i + kMinMatch > data_.size())
            return;
        const std::size_t h = Hash(data_, i);
        // The ring keeps one link per window slot: position 4096 overwrites that of position 0, by
        // then beyond kMaxDistance (4078).
        prev_[i % kWindow] = head_[h];
        head_[h] = static_cast<std::int64_t>(i);
    }

    // The longest earlier match for position i: its length (0 when none) and start.
    std::size_t Find(std::size_t i, std::size_t& at) const {
        if (i + kMinMatch > data_.size())
            return 0;
        const std::size_t limit = std::min(kMaxMatch, data_.size() - i);
        std::size_t best = 0;
        std::int64_t j = head_[Hash(data_, i)];
        for (int chain = 0; j != kNone && chain < kMaxChain; ++chain) {
            const auto pos = static_cast<std::size_t>(j);
            if (i - pos > kMaxDistance)
                break;
            std::size_t len = 0;
            // pos + len may run past i, so a match can overlap its own output: in "aaaaa" one
            // literal is followed by a match of 4 starting at 0.
            while (len < limit && data_[pos + len] == data_[i + len])
                ++len;
            if (len > best) {
                best = len;
                at = pos;
                if (len == limit)
                    break;
            }
            const std::int64_t next = prev_[pos % kWindow];
            if (next >= j) // the slot was reused by a later position
                break;
            j = next;
        }
        return best >= kMinMatch ? best : 0;
    }

private:
    const std::string& data_;
    std::array<std::int64_t, kHashSize> head_{};
    std::vector<std::int64_t> prev_;
};

} // namespace

std::string SzddCompress(const std::string& data, char missing) {
    // An empty result can only mean too much data, as even empty input yields the 14-byte header.
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        return {};
    std::string out("SZDD\x88\xF0\x27\x33", 8);
    out += 'A';
    out += missing;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);

    MatchFinder finder(data);
    std::string tokens;
    unsigned char flags = 0;
    int count = 0;
    const auto flush = [&] {
        out += static_cast<char>(flags);
        out += tokens;
        tokens.clear();
        flags = 0;
        count = 0;
    };
    for (std::size_t i = 0; i < data.size();) {
        std::size_t at = 0;
        const std::size_t len = finder.Find(i, at);
        if (len > 0) {
            // A match of 5 at data position 0 lies at slot 4080 (0xFF0) and is written as the
            // bytes F0 F2.
            const std::size_t pos = (kStart + at) % kWindow;
            tokens += static_cast<char>(pos & 0xFF);
            tokens += static_cast<char>(((pos >> 4) & 0xF0) | (len - kMinMatch));
            for (std::size_t k = 0; k < len; ++k)
                finder.Insert(i + k);
            i += len;
        } else {
            flags |= static_cast<unsigned char>(1u << count);
            tokens += data[i];
            finder.Insert(i++);
        }
        if (++count == 8)
            flush();
    }
    if (count > 0)
        flush();
    return out;
}

std::string SzddCompressedName(const std::string& name, char& missing) {
    const auto dot = name.rfind('.');
    missing = '\0';
    // A leading dot starts no extension, and a trailing one leaves nothing to replace: ".rc" gives
    // ".rc._".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return name + "._";
    missing = name.back();
    return name.substr(0, name.size() - 1) + "_";
}
