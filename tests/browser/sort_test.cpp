// Ordering of the listing: the comparisons and the in-place sort.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "browser/browser.h"

namespace {

BrowserEntry make_entry(const std::string& name, EntryKind kind = ENTRY_FILE) {
    BrowserEntry e;
    memset(&e, 0, sizeof(e));
    e.sort_key = kind_sort_keys[kind];
    EXPECT_LT(name.size(), sizeof(e.name));
    memcpy(e.name, name.data(), std::min(name.size(), sizeof(e.name) - 1));
    e.kind = kind;
    return e;
}

std::vector<std::string> names_of(const std::vector<BrowserEntry>& table) {
    std::vector<std::string> out;
    for (const auto& e : table) out.emplace_back(e.name);
    return out;
}

void sort_entries(std::vector<BrowserEntry>& table) {
    sort_records(table.data(), static_cast<uint32_t>(table.size()), sizeof(BrowserEntry), compare_entries);
}

int sign(int32_t v) { return (v > 0) - (v < 0); }

// ---- compare_nocase_n ------------------------------------------------------

struct NocaseNCase {
    const char* a;
    const char* b;
    uint32_t n;
    int expected_sign;
};

TEST(CompareNocaseN, TableOfCases) {
    const NocaseNCase cases[] = {
        {"abc", "ABC", 3, 0},
        {".KELBO.TXT", ".kelbo.txt", 10, 0},
        {"abc", "abd", 3, -1},
        {"abd", "abc", 3, 1},
        {"abc", "abd", 2, 0},      // only the first n count
        {"x", "y", 0, 0},          // nothing compared
        {"ab", "ab", 10, 0},       // NUL in both ends early
        {"ab", "abc", 10, -1},     // the shorter text sorts first
        {"_", "a", 1, -1},         // '_' 0x5F below 'a' 0x61 once lowered
        {"\x81", "a", 1, 1},       // bytes are read unsigned here
        {"Z", "a", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compare_nocase_n(c.a, c.b, c.n)), c.expected_sign)
            << "'" << c.a << "' vs '" << c.b << "' n=" << c.n;
    }
    EXPECT_EQ(compare_nocase_n("abc", "abd", 3), 'c' - 'd');
    EXPECT_EQ(compare_nocase_n("\xE0", "A", 1), 0xE0 - 'a');
}

// ---- compare_entries -----------------------------------------------------

TEST(CompareEntries, OrdersByKeyThenNameWithoutCase) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case before[] = {
        {"alpha", "Beta"},
        {"Beta", "gamma"},
        {"A.B", "a_b"},            // '.' 0x2E before '_' 0x5F
        {"Zebra", "_under"},       // '_' sorts after every letter
        {"\x83\x41", "alpha"},     // Shift-JIS before ASCII
        {"\x83\x41", "0"},
        {"abc", "abcd"},
        {"Beta", "Beta2"},
    };
    for (const auto& c : before) {
        BrowserEntry a = make_entry(c.first), b = make_entry(c.second);
        EXPECT_LT(compare_entries(&a, &b), 0) << c.first << " before " << c.second;
        EXPECT_GT(compare_entries(&b, &a), 0) << c.second << " after " << c.first;
    }
    BrowserEntry upper = make_entry("README.TXT", ENTRY_TEXT), lower = make_entry("readme.txt", ENTRY_FILE);
    EXPECT_EQ(compare_entries(&upper, &lower), 0);

    // The key is part of the text: a smaller key groups its kind first.
    BrowserEntry dir = make_entry("zz", ENTRY_DIRECTORY), file = make_entry("aa", ENTRY_FILE);
    dir.sort_key = 'a';
    EXPECT_LT(compare_entries(&dir, &file), 0);
}

TEST(CompareEntries, ShippedKeysGiveEveryKindTheSameKey) {
    EXPECT_STREQ(kind_sort_keys, "bbbb");
}

// ---- sort_records: properties against references -------------------------

// Keeps every record's original position in its name so that the output can
// be checked to be a permutation of the input.
std::vector<BrowserEntry> tagged_table(const std::vector<std::string>& keys) {
    std::vector<BrowserEntry> table;
    for (size_t i = 0; i < keys.size(); ++i) {
        table.push_back(make_entry(keys[i] + "#" + std::to_string(1000 + i)));
    }
    return table;
}

// Only the part before '#' takes part in the order.
int32_t compare_before_tag(const void* a, const void* b) {
    const char* x = static_cast<const BrowserEntry*>(a)->name;
    const char* y = static_cast<const BrowserEntry*>(b)->name;
    std::string sx(x, strcspn(x, "#")), sy(y, strcspn(y, "#"));
    return compare_nocase_n(sx.c_str(), sy.c_str(), 100);
}

void expect_sorted_permutation(const std::vector<BrowserEntry>& input, std::vector<BrowserEntry> output,
                               const std::string& label) {
    ASSERT_EQ(input.size(), output.size()) << label;
    for (size_t i = 1; i < output.size(); ++i) {
        ASSERT_LE(compare_before_tag(&output[i - 1], &output[i]), 0) << label << " at " << i;
    }
    std::vector<std::string> in_names = names_of(input), out_names = names_of(output);
    std::sort(in_names.begin(), in_names.end());
    std::sort(out_names.begin(), out_names.end());
    ASSERT_EQ(in_names, out_names) << label << ": not a permutation of the input";
}

std::string random_key(std::mt19937& rng, int alphabet) {
    static const char letters[] = "aAbBcC_.\x83";
    std::uniform_int_distribution<int> len(0, 3), pick(0, alphabet - 1);
    std::string s;
    for (int i = len(rng); i > 0; --i) s += letters[pick(rng)];
    return s;
}

TEST(SortRecords, RandomTablesWithRepeatedKeysComeOutOrdered) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 600; ++round) {
        size_t count = round < 257 ? static_cast<size_t>(round) : std::uniform_int_distribution<size_t>(0, 256)(rng);
        int alphabet = 2 + round % 8;  // few letters: many equal keys
        std::vector<std::string> keys;
        for (size_t i = 0; i < count; ++i) keys.push_back(random_key(rng, alphabet));
        std::vector<BrowserEntry> input = tagged_table(keys), output = input;
        sort_records(output.data(), static_cast<uint32_t>(output.size()), sizeof(BrowserEntry), compare_before_tag);
        expect_sorted_permutation(input, output, "round " + std::to_string(round));
    }
}

TEST(SortRecords, UniqueKeysMatchAReferenceSort) {
    std::mt19937 rng(77);
    for (size_t count = 0; count <= 256; ++count) {
        std::vector<BrowserEntry> table;
        for (size_t i = 0; i < count; ++i) table.push_back(make_entry("n" + std::to_string(i * 7919 % 100003)));
        std::shuffle(table.begin(), table.end(), rng);
        std::vector<BrowserEntry> reference = table;
        std::sort(reference.begin(), reference.end(),
                  [](const BrowserEntry& a, const BrowserEntry& b) { return compare_entries(&a, &b) < 0; });
        sort_entries(table);
        ASSERT_EQ(names_of(table), names_of(reference)) << count << " records";
    }
}

TEST(SortRecords, EveryPermutationOfSmallTables) {
    // Keys with repeats (equal without case) and without.
    const std::vector<std::vector<std::string>> key_sets = {
        {"a", "b", "c", "d", "e", "f", "g"},
        {"a", "A", "b", "B", "b", "c", "_"},
        {"x", "x", "x", "y", "y", "\x83", ""},
    };
    for (const auto& keys : key_sets) {
        for (size_t count = 0; count <= keys.size(); ++count) {
            std::vector<size_t> order(count);
            std::iota(order.begin(), order.end(), 0);
            do {
                std::vector<std::string> permuted;
                for (size_t i : order) permuted.push_back(keys[i]);
                std::vector<BrowserEntry> input = tagged_table(permuted), output = input;
                sort_records(output.data(), static_cast<uint32_t>(count), sizeof(BrowserEntry), compare_before_tag);
                expect_sorted_permutation(input, output, "permutation of " + std::to_string(count));
                if (HasFatalFailure()) return;
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
}

// Shapes that drive a quicksort deep: already ordered, reversed, all equal,
// organ pipe, saw. The comparison must only ever see records of the table.
TEST(SortRecords, AwkwardShapesOnPlainWordsStayInsideTheTable) {
    static const int32_t* lo_bound;
    static const int32_t* hi_bound;
    static bool outside;
    auto compare = [](const void* a, const void* b) -> int32_t {
        auto x = static_cast<const int32_t*>(a), y = static_cast<const int32_t*>(b);
        if (x < lo_bound || x >= hi_bound || y < lo_bound || y >= hi_bound) outside = true;
        return (*x > *y) - (*x < *y);
    };
    using Shape = std::vector<int32_t> (*)(size_t);
    const std::pair<const char*, Shape> shapes[] = {
        {"ordered", [](size_t n) { std::vector<int32_t> v(n); std::iota(v.begin(), v.end(), 0); return v; }},
        {"reversed", [](size_t n) { std::vector<int32_t> v(n); std::iota(v.rbegin(), v.rend(), 0); return v; }},
        {"equal", [](size_t n) { return std::vector<int32_t>(n, 5); }},
        {"organ pipe",
         [](size_t n) {
             std::vector<int32_t> v(n);
             for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(std::min(i, n - 1 - i));
             return v;
         }},
        {"saw",
         [](size_t n) {
             std::vector<int32_t> v(n);
             for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(i % 9);
             return v;
         }},
    };
    for (const auto& [label, make] : shapes) {
        for (size_t n : {2u, 8u, 9u, 10u, 17u, 255u, 256u, 100000u}) {
            std::vector<int32_t> v = make(n), expected = v;
            std::sort(expected.begin(), expected.end());
            lo_bound = v.data();
            hi_bound = v.data() + v.size();
            outside = false;
            sort_records(v.data(), static_cast<uint32_t>(n), sizeof(int32_t), compare);
            EXPECT_EQ(v, expected) << label << " " << n;
            EXPECT_FALSE(outside) << label << " " << n;
        }
    }
}

TEST(SortRecords, OddWidthRecordsAreExchangedWhole) {
    // Records of 3 bytes: a key byte and two payload bytes that must travel with it.
    std::vector<uint8_t> table;
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        uint8_t key = static_cast<uint8_t>(rng() % 50);
        table.insert(table.end(), {key, static_cast<uint8_t>(key ^ 0x5A), static_cast<uint8_t>(key + 1)});
    }
    sort_records(table.data(), 40, 3, [](const void* a, const void* b) -> int32_t {
        return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
    });
    for (size_t i = 0; i < 40; ++i) {
        uint8_t key = table[3 * i];
        EXPECT_EQ(table[3 * i + 1], key ^ 0x5A) << i;
        EXPECT_EQ(table[3 * i + 2], static_cast<uint8_t>(key + 1)) << i;
        if (i > 0) {
            EXPECT_LE(table[3 * (i - 1)], key) << i;
        }
    }
}

TEST(SortRecords, NothingToDoForFewRecordsOrZeroWidth) {
    int calls = 0;
    static int* counter;
    counter = &calls;
    auto compare = [](const void*, const void*) -> int32_t {
        ++*counter;
        return 1;
    };
    int32_t v[3] = {3, 2, 1};
    sort_records(v, 0, 4, compare);
    sort_records(v, 1, 4, compare);
    sort_records(v, 3, 0, compare);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[2], 1);
}

// ---- sort_records: the order of equal records, worked by hand ------------

TEST(SortRecords, EqualRecordsInASmallSpanFollowTheSelection) {
    // Greatest-to-the-end selection keeps the first of equal records as the
    // greatest: [ab Ab aB] -> swap 0,2 -> [aB Ab ab] -> swap 0,1 -> [Ab aB ab].
    std::vector<BrowserEntry> table = {make_entry("ab"), make_entry("Ab"), make_entry("aB")};
    sort_entries(table);
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Ab", "aB", "ab"}));

    // Two names differing only in case: the first one moves to the end.
    std::vector<BrowserEntry> pair = {make_entry("readme"), make_entry("README")};
    sort_entries(pair);
    EXPECT_EQ(names_of(pair), (std::vector<std::string>{"README", "readme"}));
}

TEST(SortRecords, EqualRecordsInALargeSpanFollowThePartition) {
    // Nine equal records: the middle one (index 4) is exchanged with the first
    // as the pivot; up runs past the end, down back to the pivot, and both
    // sides are empty, so nothing else moves.
    std::vector<BrowserEntry> table;
    const char* names[] = {"e0", "E1", "e2", "E3", "e4", "E5", "e6", "E7", "e8"};
    for (const char* n : names) table.push_back(make_entry(n));
    sort_records(table.data(), 9, sizeof(BrowserEntry), [](const void* a, const void* b) -> int32_t {
        return compare_nocase_n(static_cast<const BrowserEntry*>(a)->name,
                                static_cast<const BrowserEntry*>(b)->name, 1);
    });
    EXPECT_EQ(names_of(table),
              (std::vector<std::string>{"e4", "E1", "e2", "E3", "e0", "E5", "e6", "E7", "e8"}));
}

}  // namespace
