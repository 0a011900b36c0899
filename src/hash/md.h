// The Merkle–Damgård frame shared by MD5, SHA-1, SHA-2, SM3 and RIPEMD-160:
// block buffering, padding with the message length, digest serialisation,
// and export/import of the chaining value with its message count.
//
// Each algorithm supplies its traits:
//   using Word;                              uint32_t or uint64_t
//   static constexpr size_t kWords;          chaining words
//   static constexpr size_t kDigest;         digest bytes (a prefix of the words)
//   static constexpr bool kBigEndian;        byte order of words and length
//   static constexpr size_t kLenBytes;       8 or 16
//   static constexpr AfterFinal kAfterFinal; what a context holds after Final
//   static constexpr bool kWholeBlockCount;  the mid length counts whole blocks only (SM3)
//   static constexpr Word kIv[kWords];
//   static void compress(Word* h, const uint8_t* blocks, size_t n);
//
// update and final take the compression function as a last argument, the
// traits' own by default: a test passes each implementation of an engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/endian.h"
#include "internal/secure.h"

namespace kx::hash {

enum class AfterFinal {
    Reset,  // back at the initial values (SHA-1, SHA-2)
    Zero,   // the whole state zeroed (MD5, RIPEMD-160)
    Keep,   // the chaining value of the last compression (SM3)
};

template <class Word, size_t Words, size_t Block>
struct MdState {
    uint64_t count;      // message bytes absorbed; count % Block of them sit in buf
    Word h[Words];       // chaining value
    uint8_t buf[Block];  // the unfinished block
};

template <class Traits>
struct Md {
    using Word = typename Traits::Word;
    static constexpr size_t kBlock = 16 * sizeof(Word);
    static constexpr size_t kStateBytes = Traits::kWords * sizeof(Word);
    using State = MdState<Word, Traits::kWords, kBlock>;
    using Compress = void (*)(Word* h, const uint8_t* p, size_t n) noexcept;

    static void init(State& s) noexcept {
        s.count = 0;
        std::memcpy(s.h, Traits::kIv, sizeof s.h);
    }

    static void update(State& s, const uint8_t* p, size_t n, Compress compress = Traits::compress) noexcept {
        size_t pos = static_cast<size_t>(s.count % kBlock);
        s.count += n;
        if (pos != 0) {
            size_t take = kBlock - pos;
            if (n < take) {
                std::memcpy(s.buf + pos, p, n);
                return;
            }
            std::memcpy(s.buf + pos, p, take);
            compress(s.h, s.buf, 1);
            p += take;
            n -= take;
        }
        if (n >= kBlock) {
            size_t blocks = n / kBlock;
            compress(s.h, p, blocks);
            p += blocks * kBlock;
            n -= blocks * kBlock;
        }
        if (n != 0) std::memcpy(s.buf, p, n);
    }

    static void final(State& s, uint8_t* out, Compress compress = Traits::compress) noexcept {
        size_t pos = static_cast<size_t>(s.count % kBlock);
        s.buf[pos++] = 0x80;
        if (pos > kBlock - Traits::kLenBytes) {
            std::memset(s.buf + pos, 0, kBlock - pos);
            compress(s.h, s.buf, 1);
            pos = 0;
        }
        std::memset(s.buf + pos, 0, kBlock - Traits::kLenBytes - pos);
        // Bit length: count * 8, as wide as the length field (up to 2^67 bits).
        const uint64_t lo = s.count << 3;
        const uint64_t hi = s.count >> 61;
        uint8_t* len = s.buf + kBlock - Traits::kLenBytes;
        if constexpr (Traits::kBigEndian) {
            if constexpr (Traits::kLenBytes == 16) {
                store_be64(len, hi);
                len += 8;
            }
            store_be64(len, lo);
        } else {
            store_le64(len, lo);
        }
        compress(s.h, s.buf, 1);

        uint8_t words[kStateBytes];
        put_words(s, words);
        std::memcpy(out, words, Traits::kDigest);
        wipe(words, sizeof words);

        if constexpr (Traits::kAfterFinal == AfterFinal::Reset) {
            wipe(s.buf, sizeof s.buf);
            init(s);
        } else if constexpr (Traits::kAfterFinal == AfterFinal::Zero) {
            wipe_object(s);
        } else {
            // Keep the last chaining value; the count covers the padded message.
            wipe(s.buf, sizeof s.buf);
            s.count = (s.count + Traits::kLenBytes + kBlock) / kBlock * kBlock;
        }
    }

    // Writes n words of h in the algorithm's byte order.
    static void store_words(const Word* h, size_t n, uint8_t* out) noexcept {
        for (size_t i = 0; i < n; ++i, out += sizeof(Word)) {
            if constexpr (sizeof(Word) == 4)
                Traits::kBigEndian ? store_be32(out, h[i]) : store_le32(out, h[i]);
            else
                Traits::kBigEndian ? store_be64(out, h[i]) : store_le64(out, h[i]);
        }
    }

    // Reads n words in the algorithm's byte order into h.
    static void load_words(const uint8_t* in, size_t n, Word* h) noexcept {
        for (size_t i = 0; i < n; ++i, in += sizeof(Word)) {
            if constexpr (sizeof(Word) == 4)
                h[i] = Traits::kBigEndian ? load_be32(in) : load_le32(in);
            else
                h[i] = Traits::kBigEndian ? load_be64(in) : load_le64(in);
        }
    }

    // Writes the chaining value (all words) in the algorithm's byte order.
    static void put_words(const State& s, uint8_t* out) noexcept { store_words(s.h, Traits::kWords, out); }

    static void get_words(State& s, const uint8_t* in) noexcept { load_words(in, Traits::kWords, s.h); }

    // Imports a chaining value with mid length len. The unfinished block, if
    // len is not a whole number of blocks, starts as zero bytes.
    static void import(State& s, const uint8_t* in, uint32_t len) noexcept {
        get_words(s, in);
        s.count = Traits::kWholeBlockCount ? len / kBlock * kBlock : len;
        wipe(s.buf, sizeof s.buf);
    }

    // Writes the chaining value and returns the mid length; the context is
    // left as if it had imported what it exported (the message counter keeps
    // its full width).
    static uint32_t export_to(State& s, uint8_t* out) noexcept {
        put_words(s, out);
        if constexpr (Traits::kWholeBlockCount) s.count -= s.count % kBlock;
        wipe(s.buf, sizeof s.buf);
        return static_cast<uint32_t>(s.count);
    }
};

}  // namespace kx::hash
