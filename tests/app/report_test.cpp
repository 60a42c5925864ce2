// The bar rule, the size notation, the sort orders and the report's column layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/report/report.h"

namespace {

// The filled part is pct * width / 100 with the fraction dropped: 85 at 20 gives 17, 3 at 40 gives
// 1 (from 1.2) and 1 at 40 gives 0. A percentage above 100 fills the bar, a negative one leaves it
// empty, and a width of zero or less gives an empty string. 2147483647 at width 200 would overflow
// an int product, so that row fails if the percentage is multiplied as an int before it is
// limited.
TEST(MakeBar, FilledPartIsTruncatedAndClamped) {
  struct Row {
    int pct, width;
    int hashes, dashes;
  };
  const Row rows[] = {
      {50, 10, 5, 5},   {100, 4, 4, 0},     {85, 20, 17, 3},
      {3, 40, 1, 39},   {1, 40, 0, 40},     {0, 5, 0, 5},
      {100, 5, 5, 0},   {100, 200, 200, 0}, {99, 200, 198, 2},
      {150, 10, 10, 0}, {-5, 10, 0, 10},    {100, 300, 255, 0},
      {50, 0, 0, 0},    {50, -3, 0, 0},     {2147483647, 200, 200, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.pct) + "% at " + std::to_string(r.width));
    EXPECT_EQ(make_bar(r.pct, r.width), std::string(r.hashes, '#') + std::string(r.dashes, '-'));
  }
}

// The unit is chosen before the rounding, so 1048575 stays in K and prints as 1024.0K rather than
// 1.0M. Plain bytes carry no decimal. P is the last unit, so larger values keep growing in front
// of it: 1 << 60 is 1024.0P and the largest uint64_t 16384.0P.
TEST(HumanSize, UnitsAndRounding) {
  struct Row {
    uint64_t bytes;
    const char* text;
  };
  const Row rows[] = {
      {0, "0B"},
      {512, "512B"},
      {1023, "1023B"},
      {1024, "1.0K"},
      {1536, "1.5K"},
      {4096, "4.0K"},
      {1048575, "1024.0K"},
      {1048576, "1.0M"},
      {104857600, "100.0M"},
      {1073741824, "1.0G"},
      {182536110080ull, "170.0G"},
      {214748364800ull, "200.0G"},
      {1ull << 40, "1.0T"},
      {1ull << 50, "1.0P"},
      {1ull << 60, "1024.0P"},
      {~0ull, "16384.0P"},
  };
  for (const Row& r : rows) EXPECT_EQ(human_size(r.bytes), r.text) << r.bytes;
}

// 1280 / 1024 is 1.25, which a double holds exactly, so no representation error decides the digit.
// Rounding halves up by hand would print 1.3K here, while 1792 (1.75) gives 1.8K under either
// rule; the x.25 rows are the ones that tell the two apart.
TEST(HumanSize, HalfTenthsRoundToEvenAsPrintfDoes) {
  // x.25 and x.75 of a unit are exact halves of a tenth: printf rounds them to even.
  const struct {
    uint64_t bytes;
    const char* text;
  } ties[] = {{1280, "1.2K"},
              {1792, "1.8K"},
              {3328, "3.2K"},
              {1310720, "1.2M"},
              {(1ull << 50) * 5 / 4, "1.2P"},
              {(1ull << 30) * 7 / 4, "1.8G"}};
  for (const auto& t : ties) EXPECT_EQ(human_size(t.bytes), t.text) << t.bytes;
}

TEST(Report, RowIsLaidOutInItsColumns) {
  // The mount point padded to 28 columns, a blank, the type padded to 8, a blank, the
  // percentage right-aligned in 5 with '%', two blanks, the bar, then the used and the total
  // size right-aligned in 10 after a blank each; a wider name or number pushes the rest to
  // the right, and the whole row is cut at 8191 bytes.
  const std::string long_mp(300, 'm');
  // The name alone fills the row's 8191 bytes, so the expected row is nothing but the cut name:
  // type, percentage, bar and sizes all fall behind the cut.
  const std::string huge_mp(9000, 'h');  // beyond fmt's buffer
  const struct {
    // Two rows point into long_mp and huge_mp through c_str(), so both strings have to be declared
    // before the table and stay unchanged while it is in use.
    const char* mp;
    const char* type;
    int pct;
    uint64_t used, total;
    // The fill is taken from the width asked for, and the bar is cut to 255 afterwards: 50% of 300
    // is 150 hashes, followed by 105 dashes. Limiting the width first would give 127 hashes and
    // fail the long_mp row.
    int width;
    std::string row;
  } rows[] = {
      {"/data", "xfs", 85, 182536110080ull, 214748364800ull, 20,
       "/data                        xfs         85%  #################---     170.0G     200.0G"},
      {"/", "ext4", 0, 0, 4096, 5,
       "/                            ext4         0%  -----         0B       4.0K"},
      {"", "", 100, 1023, 1024, 200,
       std::string(38, ' ') + "  100%  " + std::string(200, '#') + "      1023B       1.0K"},
      {"/exactly/twenty-eight/chars", "12345678", 7, 1ull << 40, ~0ull, 40,
       "/exactly/twenty-eight/chars  12345678     7%  ##" + std::string(38, '-') +
           "       1.0T   16384.0P"},
      {"/twenty-nine/characters/long", "123456789", 66, 5, 9, 41,
       "/twenty-nine/characters/long 123456789    66%  " + std::string(27, '#') +
           std::string(14, '-') + "         5B         9B"},
      {long_mp.c_str(), "fuse.sshfs", 50, 1, 2, 300,
       long_mp + " fuse.sshfs    50%  " + std::string(150, '#') + std::string(105, '-') +
           "         1B         2B"},
      {"/neg", "x", -5, 0, 0, 10,
       "/neg                         x           -5%  ----------         0B         0B"},
      {"/big", "x", 1234567, 0, 0, 0,
       "/big                         x        1234567%           0B         0B"},
      {"/min", "x", -2147483647 - 1, 0, 0, -1,
       "/min                         x        -2147483648%           0B         0B"},
      {huge_mp.c_str(), "x", 1, 0, 0, 10, std::string(8191, 'h')},
  };
  for (const auto& r : rows) {
    // The percentage is printed as it was passed, even -5 or 1234567, while the bar clamps it. A
    // zero or negative width leaves the bar's place empty but keeps the blanks around it.
    EXPECT_EQ(report_row(r.mp, r.type, r.pct, r.used, r.total, r.width), r.row) << r.mp;
  }
}

TEST(Report, TextColumnsArePaddedByTheColumnsATerminalShows) {
  // The same rows in ASCII and in UTF-8 take the same width on the screen: wide characters
  // take two columns, combining marks none; bytes that are no well-formed UTF-8 count one
  // each.
  const struct {
    // The first literal is split after \xA9 because a hex escape takes in every hex digit that
    // follows; the d and a of "dia" would otherwise become part of it.
    const char* mp;
    const char* type;
    const char* ascii_mp;
    const char* ascii_type;
  } rows[] = {
      {"/m\xC3\xA9"
       "dia",
       "ext4", "/media", "ext4"},                                             // two-byte é
      {"/\xE6\x95\xB0\xE6\x8D\xAE", "fuse.\xE2\x82\xAC", "/abcd", "fuse.e"},  // wide, narrow
      {"/\xF0\x9F\x93\x81x", "x", "/aax", "x"},                               // a wide emoji
      {"/e\xCC\x81t\xC3\xA9", "ext4", "/ete", "ext4"},                        // a combining mark
      {"/latin\xE9", "ext4", "/latin?", "ext4"},                              // a lone Latin-1 byte
      {"/cut\xC3", "ext4", "/cut?", "ext4"},   // a sequence cut short
      {"/\xE2\x82x", "ext4", "/??x", "ext4"},  // two bytes of three
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ascii_mp);
    const std::string got = report_row(r.mp, r.type, 50, 1, 2, 10);
    const std::string ascii = report_row(r.ascii_mp, r.ascii_type, 50, 1, 2, 10);
    // The bytes the original needs beyond its ASCII twin. "/m\xC3\xA9dia" has 7 bytes against 6
    // for "/media", so its row must be one byte longer while taking the same columns. No twin is
    // longer than its original, so the unsigned subtraction does not end below zero.
    const size_t extra = std::strlen(r.mp) + std::strlen(r.type) - std::strlen(r.ascii_mp) -
                         std::strlen(r.ascii_type);
    // With a bar of 10, the part after the type's trailing blank is 6 bytes of percentage, 2
    // blanks, 10 of bar and twice 11 of size, which makes the 40 bytes compared below. Together
    // with the length this pins the padding: a byte-counting pad would leave the row too short.
    EXPECT_EQ(got.size(), ascii.size() + extra);
    // Everything after the two text columns is the same, byte for byte.
    EXPECT_EQ(got.substr(got.size() - 40), ascii.substr(ascii.size() - 40));
  }
}

// The middle value is the largest uint64_t, which would show up wrong if it were narrowed on the
// way. Text that is too long is cut at the end without any mark, which is why the JSON tests
// further down check names longer than this.
TEST(Fmt, FormatsAndCutsAt8191Characters) {
  EXPECT_EQ(fmt("%s-%d-%llu", "a", -3, 18446744073709551615ull), "a--3-18446744073709551615");
  const std::string big(10000, 'x');
  EXPECT_EQ(fmt("%s", big.c_str()), big.substr(0, 8191));
  EXPECT_EQ(fmt("%s", ""), "");
}

// Value initialisation leaves avail_bytes at 0 and has_inodes false, so a test that needs them
// sets them afterwards. The percentage is stored as given and not checked against the sizes, which
// lets a test choose the sort key freely. Both names are copied into Mount's own arrays and have
// to fit; used must not exceed total, or the unsigned free space wraps around.
Mount entry(const char* mp, const char* type, int pct, uint64_t used, uint64_t total) {
  Mount m{};
  std::strcpy(m.mount_point, mp);
  std::strcpy(m.fs_type, type);
  m.total_bytes = total;
  m.used_bytes = used;
  m.free_bytes = total - used;
  m.used_pct = pct;
  return m;
}

// Fills the global table that the sort and report_lines work on. That table outlives a test, so a
// test loads its own entries before it reads it. Slots past nmounts keep their old contents and
// count for nothing.
void load(const std::vector<Mount>& table) {
  nmounts = static_cast<int32_t>(table.size());
  for (size_t i = 0; i < table.size(); ++i) mounts[i] = table[i];
}

// Reads the names back from the global table in its present order, so the sorts can be compared as
// plain lists of strings.
std::vector<std::string> order() {
  std::vector<std::string> names;
  for (int i = 0; i < nmounts; ++i) names.push_back(mounts[i].mount_point);
  return names;
}

// One GiB, the unit in which the tables below state their sizes.
constexpr uint64_t G = 1ull << 30;

TEST(Sort, EachKeyOrdersTheTable) {
  // Asymmetric: free space runs against both the percentage and the name order, and the
  // free space of /big does not fit a signed difference.
  const std::vector<Mount> table = {
      entry("/boot", "vfat", 10, G / 10, G),    entry("/data", "xfs", 85, 170 * G, 200 * G),
      entry("/", "ext4", 60, 60 * G, 100 * G),  entry("/big", "xfs", 1, 0, ~0ull),
      entry("/Upper", "ext4", 99, G - 4096, G),
  };
  struct Row {
    int (*cmp)(const void*, const void*);
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {cmp_used, {"/Upper", "/data", "/", "/boot", "/big"}},
      {cmp_free, {"/big", "/", "/data", "/boot", "/Upper"}},
      {cmp_name, {"/", "/Upper", "/big", "/boot", "/data"}},
  };
  for (const Row& r : rows) {
    // qsort reorders the global table in place, so it is loaded again for each comparator;
    // otherwise the second sort would start from the result of the first.
    load(table);
    std::qsort(mounts, nmounts, sizeof(Mount), r.cmp);
    EXPECT_EQ(order(), r.want);
  }
  const Mount a = entry("/a", "x", 30, 0, 0), b = entry("/b", "x", 70, 0, 0);
  // The result is the second percentage minus the first, 70 - 30 = 40. Being positive, it tells
  // qsort to put b first, which makes the order descending.
  EXPECT_EQ(cmp_used(&a, &b), 40);
  EXPECT_EQ(cmp_used(&b, &a), -40);
  EXPECT_EQ(cmp_used(&a, &a), 0);
  EXPECT_EQ(cmp_free(&a, &a), 0);
}

TEST(Sort, TiesKeepTheListOrderForEveryKey) {
  // Sixty entries in three groups of equal keys (an unstable sort reorders some of them),
  // and the same mount point twice.
  std::vector<Mount> table;
  // i % 3 deals the entries out in turn, 20 to a group: percentages 0, 10 and 20 with 10, 9 and 8
  // GiB free. Neighbours in the list thus belong to different groups and have to move. Starting
  // the names at 100 keeps them three digits long, so text order equals list order.
  for (int i = 0; i < 60; ++i) {
    const std::string mp = "/m" + std::to_string(100 + i);
    table.push_back(entry(mp.c_str(), "x", i % 3 * 10, uint64_t(i % 3) * G, 10 * G));
  }
  // Repeats the first entry's mount point and both numeric keys; the type "second" is the one
  // thing that tells them apart in the output. Under the name key these two form the tie, and the
  // later one must stay behind.
  table.push_back(entry("/m100", "second", 0, 0, 10 * G));
  // Each key's groups in their order; within a group, the list's order.
  const struct {
    SortKey key;
    // Turns an entry's key into text whose ascending order is the report's order. Subtracting from
    // 1000 reverses the numbers and %04d pads them: 20% becomes "0980" and 0% "1000", so the
    // fuller group comes first. The lambdas capture nothing, as the conversion to a plain function
    // pointer requires.
    std::string (*group)(const Mount&);
  } rows[] = {
      {SortKey::used, [](const Mount& m) { return fmt("%04d", 1000 - m.used_pct); }},
      {SortKey::free, [](const Mount& m) { return fmt("%04d", int(1000 - m.free_bytes / G)); }},
      {SortKey::name, [](const Mount& m) { return std::string(m.mount_point); }},
  };
  for (const auto& r : rows) {
    load(table);
    std::vector<std::string> out;
    report_lines(10, r.key, out);
    std::vector<std::pair<std::string, size_t>> keyed;
    // The list index is the second half of the pair, so equal keys are settled by it. The unstable
    // std::sort below therefore still yields the stable order the report has to match.
    for (size_t i = 0; i < table.size(); ++i) keyed.emplace_back(r.group(table[i]), i);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> got, want;
    for (const auto& k : keyed) {
      want.push_back(std::string(table[k.second].mount_point) + " " + table[k.second].fs_type);
    }
    // Starts at 1 to skip the title line. The names hold no blanks, so the first two words of a
    // row are its mount point and type; %63s leaves room for the terminating NUL in 64 bytes.
    for (size_t i = 1; i < out.size(); ++i) {
      char mp[64], type[64];
      ASSERT_EQ(std::sscanf(out[i].c_str(), "%63s %63s", mp, type), 2);
      got.push_back(std::string(mp) + " " + type);
    }
    EXPECT_EQ(got, want);
  }
}

TEST(Report, HeaderRowsAndAlignment) {
  load({
      entry("/boot", "vfat", 10, 104857600, 1073741824),
      entry("/data", "xfs", 85, 182536110080ull, 214748364800ull),
      entry("/srv/a/very/long/mount/point/of/forty/c", "fuse.sshfs", 50, 512, 1024),
  });
  std::vector<std::string> out;
  report_lines(20, SortKey::used, out);
  const std::vector<std::string> want = {
      "MOUNT                        FS        USED%  USAGE                      USED      TOTAL",
      "/data                        xfs         85%  #################---     170.0G     200.0G",
      "/srv/a/very/long/mount/point/of/forty/c fuse.sshfs    50%  ##########----------       "
      "512B       1.0K",
      "/boot                        vfat        10%  ##------------------     100.0M       1.0G",
  };
  EXPECT_EQ(out, want);

  // Every column of a row ends where its title ends, for any width.
  const struct {
    int width;
    std::string boot_bar;  // 10%
  } widths[] = {
      {5, "-----"},
      {40, "####" + std::string(36, '-')},
      {200, std::string(20, '#') + std::string(180, '-')},
  };
  for (const auto& w : widths) {
    const int width = w.width;
    // report_lines appends to out, so without this the lines of the previous width would still be
    // in front.
    out.clear();
    report_lines(width, SortKey::name, out);
    ASSERT_EQ(out.size(), 4u);
    // 28 + 1 + 8 + 1 + 6 + 2 columns stand before the bar and 11 + 11 after it, 68 without the bar
    // itself.
    EXPECT_EQ(out[0].size(), 68u + width);
    EXPECT_EQ(out[1].size(), out[0].size());  // /boot
    EXPECT_EQ(out[2].size(), out[0].size());  // /data
    // The mount point has 39 characters in a column of 28 and "fuse.sshfs" 10 in a column of 8, so
    // this row runs 11 + 2 = 13 past the title line. Overlong text shifts its own row and leaves
    // the others aligned.
    EXPECT_EQ(out[3].size(), out[0].size() + (39 - 28) + (10 - 8));
    // The bar starts at 46, after the 28 + 1 + 8 + 1 columns of text, 6 of percentage and 2
    // blanks.
    EXPECT_EQ(out[1].substr(46, width), w.boot_bar);
  }
}

TEST(Report, EmptyTableSaysSo) {
  // Setting the count is enough to empty the table; entries left by earlier tests stay in mounts
  // but are not reported.
  nmounts = 0;
  std::vector<std::string> out = {"kept"};
  report_lines(40, SortKey::free, out);
  ASSERT_EQ(out.size(), 3u);
  // What the caller already had in out survives, as lines are appended. The title line is written
  // even with no rows under it, with USAGE padded to the full bar width: 5 letters and 35 blanks
  // make 40.
  EXPECT_EQ(out[0], "kept");
  EXPECT_EQ(out[1], "MOUNT                        FS        USED%  USAGE" + std::string(35, ' ') +
                        "       USED      TOTAL");
  EXPECT_EQ(out[2], "no mounts with storage found");
}

// Unlike human_size, this moves to the next unit when rounding would reach 1000: 999949 prints as
// 999.9K and 999950 as 1.0M. P has no successor, so 1000.0P and 18446.7P are the right results
// there.
TEST(HumanCount, UnitsOfAThousand) {
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.0K"},
      {1500, "1.5K"},
      {999949, "999.9K"},
      {999950, "1.0M"},  // 999.95K would print as 1000.0K
      {999999, "1.0M"},
      {1000000, "1.0M"},
      {999999999999999999ull, "1000.0P"},  // no unit after P
      {16777216, "16.8M"},
      {3084757, "3.1M"},
      {1000000000000000ull, "1.0P"},
      {~0ull, "18446.7P"},
  };
  for (const auto& r : rows) EXPECT_EQ(human_count(r.first), r.second) << r.first;
}

TEST(Json, StringsAreValidAndLossless) {
  const std::pair<std::string, std::string> rows[] = {
      {"/", "\"/\""},
      {"a b\tc\nd", "\"a b\\tc\\nd\""},
      {"q\"b\\s", "\"q\\\"b\\\\s\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"Bilder-\xC3\xA4", "\"Bilder-\xC3\xA4\""},                            // UTF-8 kept
      {"\xE2\x82\xAC\xF0\x9F\x93\x81", "\"\xE2\x82\xAC\xF0\x9F\x93\x81\""},  // three, four bytes
      {"bad\xff", "\"bad\\udcff\""},                                         // no UTF-8 at all
      {"\xC3", "\"\\udcc3\""},                                               // cut short
      {"\xC0\xAF", "\"\\udcc0\\udcaf\""},                                    // overlong
      {"\xED\xA0\x80", "\"\\udced\\udca0\\udc80\""},                         // a surrogate
      {"\xF4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},              // past U+10FFFF
      {"\xE0\x80\xAF", "\"\\udce0\\udc80\\udcaf\""},                         // overlong, 3 bytes
      {"\xE2\x82x\x80\xF5", "\"\\udce2\\udc82x\\udc80\\udcf5\""},            // cut, stray, F5
      {std::string("\0\r\x1b", 3), "\"\\u0000\\u000d\\u001b\""},             // other controls
      {"c1\xC2\x85|\x85", "\"c1\xC2\x85|\\udc85\""},  // C1: a character as UTF-8, a stray byte
  };
  for (const auto& r : rows) EXPECT_EQ(json_string(r.first), r.second) << r.first;
}

// Builds the entry of a mount that answered, with a copy of the figures, so later changes to the
// Mount do not reach it. The optional name stands in for m.mount_point when a test needs one
// longer than Mount can hold. Device and read_only keep their defaults; callers set them where the
// output shows them.
ScanEntry scanned(const Mount& m, const std::string& mp = std::string()) {
  ScanEntry e;
  e.mount_point = mp.empty() ? std::string(m.mount_point) : mp;
  e.fs_type = m.fs_type;
  e.answered = true;
  e.figures = m;
  return e;
}

// Leaves answered at its default, which the reports show as false, and fills in no figures. The
// error text is what the JSON output repeats.
ScanEntry unanswered(const std::string& mp, const std::string& type) {
  ScanEntry e;
  e.mount_point = mp;
  e.fs_type = type;
  e.error = "no answer in 2 s";
  return e;
}

// A mount whose query answered with an error.
ScanEntry failed(const std::string& mp, const std::string& type) {
  // Shares the missing figures with an unanswered entry but sets answered, so the reports have to
  // tell "replied with an error" from "did not reply".
  ScanEntry e = unanswered(mp, type);
  e.answered = true;
  e.error = "Input/output error";
  return e;
}

TEST(Json, OneObjectPerEntryInSortOrderThoseWithoutFiguresLastWithTheirError) {
  // The name holds the four characters \040, the mount list's octal escape for a blank, which the
  // JSON output decodes. Free is 15 GiB while avail is set to 10, so swapping the two fields would
  // show.
  Mount data = entry("/my\\040data", "xfs", 85, 85 * G, 100 * G);
  data.avail_bytes = 10 * G;
  data.has_inodes = true;
  data.inodes_total = 1000;
  data.inodes_free = 400;
  // The entries without figures are put first on purpose: the output must move them behind the
  // others. /boot is listed before the fuller /my data, so the default order by percentage, 85
  // before 10, has to swap these two as well.
  std::vector<ScanEntry> entries = {unanswered("/nfs\\040x", "nfs4"), failed("/fuse", "fuse.x"),
                                    scanned(entry("/boot", "vfat", 10, G / 10, G)), scanned(data)};
  entries[0].device = "srv:/export";
  entries[2].device = "dev\\040a\\040b";  // decoded as the mount point is
  std::vector<std::string> out;
  report_json(ReportStyle{}, entries, out);
  // Unknown figures are null and not 0: /boot has no inode figures, so those are null, while its
  // avail_bytes is a real 0. The two entries without figures keep their given order. The last
  // object has no comma after it, as JSON allows none there.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "[",
                     "  {\"mount_point\": \"/my data\", \"fs_type\": \"xfs\", \"device\": \"\", "
                     "\"total_bytes\": 107374182400, \"used_bytes\": 91268055040, \"free_bytes\": "
                     "16106127360, "
                     "\"avail_bytes\": 10737418240, \"used_pct\": 85, \"inodes_total\": 1000, "
                     "\"inodes_free\": 400, \"answered\": true, \"error\": null},",
                     "  {\"mount_point\": \"/boot\", \"fs_type\": \"vfat\", \"device\": "
                     "\"dev a b\", \"total_bytes\": 1073741824, \"used_bytes\": 107374182, "
                     "\"free_bytes\": 966367642, "
                     "\"avail_bytes\": 0, \"used_pct\": 10, \"inodes_total\": null, "
                     "\"inodes_free\": null, \"answered\": true, \"error\": null},",
                     "  {\"mount_point\": \"/nfs x\", \"fs_type\": \"nfs4\", \"device\": "
                     "\"srv:/export\", \"total_bytes\": null, "
                     "\"used_bytes\": null, \"free_bytes\": null, \"avail_bytes\": null, "
                     "\"used_pct\": null, \"inodes_total\": null, \"inodes_free\": null, "
                     "\"answered\": false, \"error\": \"no answer in 2 s\"},",
                     "  {\"mount_point\": \"/fuse\", \"fs_type\": \"fuse.x\", \"device\": "
                     "\"\", \"total_bytes\": null, "
                     "\"used_bytes\": null, \"free_bytes\": null, \"avail_bytes\": null, "
                     "\"used_pct\": null, \"inodes_total\": null, \"inodes_free\": null, "
                     "\"answered\": true, \"error\": \"Input/output error\"}",
                     "]",
                 }));
  out.clear();
  // With no entries the two brackets share one line instead of standing on lines of their own.
  report_json(ReportStyle{}, {}, out);
  EXPECT_EQ(out, std::vector<std::string>{"[]"});
}

TEST(Json, NamesOfAnyLengthAreWholeAndSortByTheWholeName) {
  // Two names that agree in their first 255 bytes, and one beyond fmt's buffer.
  const std::string stem = "/" + std::string(300, 'x');
  const std::string huge = "/" + std::string(9000, 'h');
  ReportStyle by_name;
  by_name.key = SortKey::name;
  const Mount m = entry("/cut", "ext4", 1, 1, G);
  std::vector<std::string> out;
  report_json(by_name, {scanned(m, stem + "b"), scanned(m, huge), scanned(m, stem + "a")}, out);
  ASSERT_EQ(out.size(), 5u);
  // Position 2 is just after the indentation. The full 9001-byte name is searched for, and the
  // next check looks at the line's last 33 bytes, so a line cut at fmt's limit fails both.
  EXPECT_EQ(out[1].find("{\"mount_point\": \"" + huge + "\", "), 2u);
  EXPECT_EQ(out[1].substr(out[1].size() - 33), "\"answered\": true, \"error\": null},");
  EXPECT_EQ(out[2].find("{\"mount_point\": \"" + stem + "a\", "), 2u);
  EXPECT_EQ(out[3].find("{\"mount_point\": \"" + stem + "b\", "), 2u);
}

TEST(Metrics, LabelValuesAreEscapedAndStayValidUtf8) {
  // Two layers of escaping show here. First a bad byte becomes a backslash and three octal digits,
  // and a real backslash becomes \134, so the text \377 cannot be confused with the byte 0xFF.
  // Then the label format doubles each of those backslashes, and the C++ literal doubles them once
  // more: byte 0xFF is \\377 in the output and \\\\377 in this source. Quotes and line feeds take
  // the format's own \" and \n.
  const std::pair<std::string, std::string> rows[] = {
      {"/", "\"/\""},
      {"C:\\", "\"C:\\\\134\""},                                 // a backslash starts an escape
      {"q\"b\\s\nn", "\"q\\\"b\\\\134s\\nn\""},                  // quote, line feed by the format
      {"tab\tesc\x1b", "\"tab\tesc\x1b\""},                      // other controls as they are
      {"Bilder-\xC3\xA4", "\"Bilder-\xC3\xA4\""},                // UTF-8 kept
      {"bad\xff\xfe", "\"bad\\\\377\\\\376\""},                  // not UTF-8: \ooo in the value
      {"\xC0\xAF", "\"\\\\300\\\\257\""},                        // overlong
      {"\xED\xA0\x80", "\"\\\\355\\\\240\\\\200\""},             // a surrogate
      {"\xF4\x90\x80\x80", "\"\\\\364\\\\220\\\\200\\\\200\""},  // past U+10FFFF
      {"\xE2\x82x\x85", "\"\\\\342\\\\202x\\\\205\""},           // cut short, a stray C1 byte
      {std::string("\0\r\x7f", 3), std::string("\"\0\r\x7f\"", 5)},  // NUL, CR, DEL as they are
      {"c1\xC2\x85", "\"c1\xC2\x85\""},                              // C1 as UTF-8 kept
  };
  for (const auto& r : rows) EXPECT_EQ(metrics_label(r.first), r.second) << r.first;
}

// Names that differ give label sets that differ, whatever bytes they hold, and the devices
// keep the mount list's own escapes; a point listed twice alike is written once.
TEST(Metrics, DifferentNamesNeverShareALabelSet) {
  // Type and figures are the same for all these entries, so device and mount point alone decide
  // whether two label sets are equal.
  auto tmpfs = [](const char* device, const char* mount_point) {
    ScanEntry e = scanned(entry(mount_point, "tmpfs", 0, 0, 4096));
    e.device = device;
    return e;
  };
  std::vector<std::string> out;
  // Ten entries give seven lines. a\b occurs twice and a\134b yields the same label, so three
  // become one; /m/x y and /m/x\040y are the same point once decoded. Mount points are decoded and
  // devices are not. \400 is beyond the largest byte, octal 377, so its backslash counts as a
  // plain one and becomes \134.
  report_metrics({tmpfs("tmpfs", "/m/bad\xff"), tmpfs("tmpfs", "/m/bad\\134377"),
                  tmpfs("a\\040b", "/m/x"), tmpfs("a\\b", "/m/x"), tmpfs("a\\b", "/m/x"),
                  // The same label set from other bytes of the mount list: written once.
                  tmpfs("a\\134b", "/m/x"), tmpfs("tmpfs", "/m/x y"), tmpfs("tmpfs", "/m/x\\040y"),
                  // Not an escape of the list: \400, and one cut short at the end.
                  tmpfs("e\\400\\04", "/m/n\\012l"), tmpfs("\xC3\\134\xA4\"q", "/m/d")},
                 out);
  std::vector<std::string> answered;
  for (const std::string& line : out) {
    // rfind with position 0 tests for a prefix. This family is enough to count label sets, as it
    // has a sample for entries with and without figures.
    if (line.rfind("fillmeter_filesystem_answered{", 0) == 0) answered.push_back(line);
  }
  EXPECT_EQ(answered, (std::vector<std::string>{
                          "fillmeter_filesystem_answered{device=\"tmpfs\",fstype=\"tmpfs\","
                          "mountpoint=\"/m/bad\\\\377\"} 1",
                          "fillmeter_filesystem_answered{device=\"tmpfs\",fstype=\"tmpfs\","
                          "mountpoint=\"/m/bad\\\\134377\"} 1",
                          "fillmeter_filesystem_answered{device=\"a\\\\040b\",fstype=\"tmpfs\","
                          "mountpoint=\"/m/x\"} 1",
                          "fillmeter_filesystem_answered{device=\"a\\\\134b\",fstype=\"tmpfs\","
                          "mountpoint=\"/m/x\"} 1",
                          "fillmeter_filesystem_answered{device=\"tmpfs\",fstype=\"tmpfs\","
                          "mountpoint=\"/m/x y\"} 1",
                          "fillmeter_filesystem_answered{device=\"e\\\\134400\\\\13404\","
                          "fstype=\"tmpfs\",mountpoint=\"/m/n\\nl\"} 1",
                          "fillmeter_filesystem_answered{device=\"\\\\303\\\\134\\\\244\\\"q\","
                          "fstype=\"tmpfs\",mountpoint=\"/m/d\"} 1",
                      }));
}

// The entries cover four states: full figures, figures without inodes, no answer, and an answer
// with an error. The last two differ in the answered family alone, 0 against 1; both count as a
// device error.
TEST(Metrics, OneFamilyPerFigureAndOnlyAnsweredAndErrorForAMountWithoutFigures) {
  Mount root = entry("/", "ext4", 40, 40 * G, 100 * G);
  root.avail_bytes = 55 * G;
  root.has_inodes = true;
  root.inodes_total = 1000;
  root.inodes_free = 400;
  ScanEntry a = scanned(root);
  a.device = "/dev/sda1";
  ScanEntry b = scanned(entry("/boot\\040efi", "vfat", 10, G / 10, G));
  b.device = "dev\\040a";  // as the mount list writes it, so that joins on it work
  b.read_only = true;
  ScanEntry c = unanswered("/net", "nfs4");
  c.device = "srv:/export";
  ScanEntry d = failed("/fuse", "fuse.x");
  std::vector<std::string> out;
  report_metrics({a, b, c, d}, out);
  // The labels stand in a fixed order: device, fstype, mountpoint. The second set shows the
  // difference between the names: the device keeps its \040, with the backslash doubled by the
  // format, while the mount point is decoded to a blank.
  const std::string la = "{device=\"/dev/sda1\",fstype=\"ext4\",mountpoint=\"/\"}";
  const std::string lb = "{device=\"dev\\\\040a\",fstype=\"vfat\",mountpoint=\"/boot efi\"}";
  const std::string lc = "{device=\"srv:/export\",fstype=\"nfs4\",mountpoint=\"/net\"}";
  const std::string ld = "{device=\"\",fstype=\"fuse.x\",mountpoint=\"/fuse\"}";
  // Samples of a family stand together under its HELP and TYPE lines, in the order the entries
  // were passed. A missing figure is left out instead of written as 0: /boot efi has no files
  // sample, yet its avail of 0 is written.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "# HELP fillmeter_build_info The version of fillmeter that wrote the file.",
                     "# TYPE fillmeter_build_info gauge",
                     "fillmeter_build_info{version=\"" FILLMETER_VERSION "\"} 1",
                     "# HELP fillmeter_filesystem_size_bytes Size of the file system in bytes.",
                     "# TYPE fillmeter_filesystem_size_bytes gauge",
                     "fillmeter_filesystem_size_bytes" + la + " 107374182400",
                     "fillmeter_filesystem_size_bytes" + lb + " 1073741824",
                     "# HELP fillmeter_filesystem_free_bytes Free space of the file system in "
                     "bytes, reserves included.",
                     "# TYPE fillmeter_filesystem_free_bytes gauge",
                     "fillmeter_filesystem_free_bytes" + la + " 64424509440",
                     "fillmeter_filesystem_free_bytes" + lb + " 966367642",
                     "# HELP fillmeter_filesystem_avail_bytes Space left to unprivileged users in "
                     "bytes.",
                     "# TYPE fillmeter_filesystem_avail_bytes gauge",
                     "fillmeter_filesystem_avail_bytes" + la + " 59055800320",
                     "fillmeter_filesystem_avail_bytes" + lb + " 0",
                     "# HELP fillmeter_filesystem_files Inodes of the file system.",
                     "# TYPE fillmeter_filesystem_files gauge",
                     "fillmeter_filesystem_files" + la + " 1000",
                     "# HELP fillmeter_filesystem_files_free Free inodes of the file system.",
                     "# TYPE fillmeter_filesystem_files_free gauge",
                     "fillmeter_filesystem_files_free" + la + " 400",
                     "# HELP fillmeter_filesystem_readonly 1 when the file system is mounted "
                     "read-only.",
                     "# TYPE fillmeter_filesystem_readonly gauge",
                     "fillmeter_filesystem_readonly" + la + " 0",
                     "fillmeter_filesystem_readonly" + lb + " 1",
                     "# HELP fillmeter_filesystem_answered 1 when the file system answered within "
                     "the watch, 0 when it gave no answer or was not asked.",
                     "# TYPE fillmeter_filesystem_answered gauge",
                     "fillmeter_filesystem_answered" + la + " 1",
                     "fillmeter_filesystem_answered" + lb + " 1",
                     "fillmeter_filesystem_answered" + lc + " 0",
                     "fillmeter_filesystem_answered" + ld + " 1",
                     "# HELP fillmeter_filesystem_device_error 1 when the file system's query "
                     "failed, gave no answer or was not asked.",
                     "# TYPE fillmeter_filesystem_device_error gauge",
                     "fillmeter_filesystem_device_error" + la + " 0",
                     "fillmeter_filesystem_device_error" + lb + " 0",
                     "fillmeter_filesystem_device_error" + lc + " 1",
                     "fillmeter_filesystem_device_error" + ld + " 1",
                 }));
}

// A large document goes out in pieces of whole lines, each just past 64 KiB but the last,
// so that its size does not bound the memory it takes; no file systems, one piece.
TEST(Metrics, TheDocumentGoesOutInPiecesOfWholeLines) {
  std::vector<ScanEntry> entries;
  // Without inode figures an entry has a sample in six families, so this makes 6000 lines of more
  // than 70 bytes, over 400 KB and thus several pieces. The names have to differ, because equal
  // label sets are written once.
  for (int i = 0; i < 1000; ++i) {
    entries.push_back(scanned(entry("/m", "tmpfs", 0, 0, 4096), "/m/" + std::to_string(i)));
  }
  std::vector<std::string> pieces;
  // The view is copied into a string of its own within the call, so the kept pieces do not depend
  // on the writer's buffer afterwards. The lambda holds pieces by reference, and the second call
  // below fills the same vector after it has been cleared.
  const TextSink keep = [&pieces](std::string_view piece) { pieces.emplace_back(piece); };
  report_metrics(entries, keep);
  ASSERT_GT(pieces.size(), 1u);
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].back(), '\n') << i;
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), 65536u) << i;
    }
    // The margin of 100 bytes is about one sample line. A writer that sent a piece at the end of a
    // family would fail here, as 1000 samples of one family already exceed 64 KiB.
    EXPECT_LT(pieces[i].size(), 65536u + 100) << i;
  }
  pieces.clear();
  report_metrics({}, keep);
  ASSERT_EQ(pieces.size(), 1u);
  // With no file systems the families are still announced: the single piece runs from the first
  // HELP line to the TYPE line of the last family, which has no sample after it.
  EXPECT_EQ(pieces[0].rfind("# HELP fillmeter_build_info ", 0), 0u);
  const std::string last = "\n# TYPE fillmeter_filesystem_device_error gauge\n";
  EXPECT_EQ(pieces[0].substr(pieces[0].size() - last.size()), last);
}

TEST(Report, ChosenColumnsInTheirOrderWithTheReportsAlignment) {
  // A mount point no scan of the tests names, so that no device is known for it.
  Mount root = entry("/data", "ext4", 40, 40 * G, 100 * G);
  // Avail is kept below the free 60 GiB, so that the two percentages differ: 40 of 100 is 40%,
  // while 40 of 40 + 55 is 42.1 and rounds up to 43%. The inode percentage is not rounded up:
  // 553600 of 6553600 is 8.4% and prints as 8%.
  root.avail_bytes = 55 * G;
  root.has_inodes = true;
  root.inodes_total = 6553600;
  root.inodes_free = 6000000;
  const struct {
    std::vector<Column> columns;
    bool inodes;
    std::vector<std::string> want;
  } kCases[] = {
      {{Column::target, Column::size, Column::avail},
       false,
       {"MOUNT                             TOTAL      AVAIL",
        "/data" + std::string(28, ' ') + "100.0G      55.0G"}},
      // A text column that ends the line is not padded; the bar takes two blanks before it.
      {{Column::pcent, Column::bar, Column::fstype},
       false,
       {" USED%  USAGE FS", "   40%  ##--- ext4"}},
      // SOURCE as wide as its widest value, here its title.
      {{Column::source, Column::itotal, Column::iused, Column::iavail, Column::ipcent},
       false,
       {"SOURCE     ITOTAL      IUSED      IFREE IUSED%",
        "-            6.6M     553.6K       6.0M     8%"}},
      // df's Use%: used of used and available, rounded up (40 of 95).
      {{Column::pcent, Column::upcent}, false, {" USED%   USE%", "   40%    43%"}},
      // With inode figures the bar shows the inodes' percentage.
      {{Column::used, Column::bar}, true, {"      USED  USAGE", "     40.0G  -----"}},
  };
  for (const auto& c : kCases) {
    ReportStyle style;
    style.width = 5;
    style.columns = c.columns;
    // This changes the figure behind the bar: 40% of a width of 5 would be two hashes, but the
    // inodes' 8% gives 0.4 and so none.
    style.inodes = c.inodes;
    load({root});
    std::vector<std::string> out;
    report_lines(style, out);
    EXPECT_EQ(out, c.want);
  }
  std::vector<Column> columns;
  std::string bad;
  // Names are matched with their case, so "Size" is refused and handed back in bad. A trailing
  // comma stands for one more, empty name, and bad is then overwritten with the empty string.
  EXPECT_TRUE(parse_columns("target,bar,pcent", columns, bad));
  EXPECT_EQ(columns, (std::vector<Column>{Column::target, Column::bar, Column::pcent}));
  EXPECT_FALSE(parse_columns("target,Size", columns, bad));
  EXPECT_EQ(bad, "Size");
  EXPECT_FALSE(parse_columns("target,", columns, bad));
  EXPECT_EQ(bad, "");
  EXPECT_EQ(column_names(),
            "source,fstype,size,used,avail,pcent,upcent,itotal,iused,iavail,ipcent,target,bar");
}

// Decimal units with a small k. The next unit is taken when rounding would reach 1000: 999999999
// is 999.999999M and prints as 1.0G. P is the last unit here too, so the largest value is
// 18446.7P.
TEST(Report, SizeUnitsAtTheirEdges) {
  const struct {
    uint64_t bytes;
    const char* si;
  } kRows[] = {
      {0, "0B"},
      {999, "999B"},
      {1000, "1.0k"},
      {999949, "999.9k"},
      {999950, "1.0M"},
      {1000000, "1.0M"},
      {999999999, "1.0G"},
      {270553174016ull, "270.6G"},
      {1000000000000000ull, "1.0P"},
      {~0ull, "18446.7P"},
  };
  for (const auto& r : kRows) EXPECT_EQ(si_size(r.bytes), r.si) << r.bytes;
}

TEST(Report, ExactFiguresLineUpAtAnySize) {
  // Columns as wide as their widest value, the total's included; inode counts exact too.
  Mount big = entry("/big", "tmpfs", 0, 4096, 20 * G);
  big.avail_bytes = 20 * G - 4096;
  big.has_inodes = true;
  big.inodes_total = 5242880;
  big.inodes_free = 5242879;
  Mount small = entry("/small", "tmpfs", 50, 4096, 8192);
  small.avail_bytes = 4096;
  small.has_inodes = true;
  small.inodes_total = 16384;
  small.inodes_free = 16000;
  const struct {
    bool inodes;
    std::vector<Column> columns;
    std::vector<std::string> want;
  } kCases[] = {
      {false,
       {Column::target, Column::used, Column::size, Column::avail},
       {"MOUNT                              USED       TOTAL       AVAIL",
        "/big                               4096 21474836480 21474832384",
        "/small                             4096        8192        4096",
        "total                              8192 21474844672 21474836480"}},
      {true,
       {Column::iused, Column::itotal, Column::iavail},
       {"     IUSED     ITOTAL      IFREE", "         1    5242880    5242879",
        "       384      16384      16000", "       385    5259264    5258879"}},
  };
  for (const auto& c : kCases) {
    ReportStyle style;
    style.key = SortKey::name;
    style.columns = c.columns;
    style.inodes = c.inodes;
    style.units = Units::bytes;
    // Adds a row of sums below the others: used is 4096 + 4096 = 8192, and inodes in use are 1 +
    // 384 = 385. Its label goes in the mount column, so the inode case, which has no such column,
    // shows bare sums.
    style.total = true;
    load({big, small});
    std::vector<std::string> out;
    report_lines(style, out);
    EXPECT_EQ(out, c.want);
  }
  // The report's own layout keeps its 10 columns for the sizes, and grows only where a
  // figure needs more.
  ReportStyle style;
  style.width = 5;
  style.units = Units::bytes;
  load({big, small});
  std::vector<std::string> out;
  report_lines(style, out);
  EXPECT_EQ(out, (std::vector<std::string>{
                     "MOUNT                        FS        USED%  USAGE       USED       TOTAL",
                     "/small                       tmpfs       50%  ##---       4096        8192",
                     "/big                         tmpfs        0%  -----       4096 21474836480",
                 }));
}

TEST(Report, ColoursMarkTheUsedPartAndThePercentageByFullness) {
  // The colour is the worse of the two percentages: /e is a third full with its reserve
  // free, and full for its users.
  ReportStyle style;
  style.width = 10;
  style.color = true;
  style.columns = {Column::pcent, Column::upcent, Column::bar};
  std::vector<Mount> table = {entry("/a", "x", 49, 49, 100), entry("/b", "x", 50, 50, 100),
                              entry("/c", "x", 90, 90, 100), entry("/d", "x", 0, 0, 100),
                              entry("/e", "x", 33, 33, 100)};
  // entry leaves avail at 0, which would make the share of used in used plus available 100% for
  // every table entry with something in use, and colour it red. /e then gets its 0 back on
  // purpose: 33 of 33 + 0 is 100%, so even its 33% column is red.
  for (Mount& m : table) m.avail_bytes = m.free_bytes;
  table[4].avail_bytes = 0;
  load(table);
  std::vector<std::string> out;
  report_lines(style, out);
  // The colour codes enclose the padded field, so the visible width stays the same. In the bar
  // they enclose the hashes alone, and a bar without hashes has no codes at all. The title line
  // stays uncoloured.
  EXPECT_EQ(out, (std::vector<std::string>{
                     " USED%   USE%  USAGE",
                     "\033[31m   90%\033[0m \033[31m   90%\033[0m  \033[31m#########\033[0m-",
                     "\033[33m   50%\033[0m \033[33m   50%\033[0m  \033[33m#####\033[0m-----",
                     "\033[32m   49%\033[0m \033[32m   49%\033[0m  \033[32m####\033[0m------",
                     "\033[31m   33%\033[0m \033[31m  100%\033[0m  \033[31m###\033[0m-------",
                     "\033[32m    0%\033[0m \033[32m    0%\033[0m  ----------",
                 }));
}

TEST(Report, ColourLevelsAreTheUsersThresholds) {
  // Yellow from the first level, red from the second, each level itself included; equal
  // levels leave no yellow, and 0 colours even an empty file system.
  const char* const R = "\033[31m";
  const char* const Y = "\033[33m";
  const char* const Gr = "\033[32m";
  const struct {
    int warn, crit;
    std::vector<const char*> colours;  // of 100, 80, 79, 60, 59 and 0 percent
  } rows[] = {
      {50, 90, {R, Y, Y, Y, Y, Gr}},   {60, 80, {R, R, Y, Y, Gr, Gr}},
      {70, 70, {R, R, R, Gr, Gr, Gr}}, {0, 100, {R, Y, Y, Y, Y, Y}},
      {0, 0, {R, R, R, R, R, R}},
  };
  for (const auto& row : rows) {
    ReportStyle style;
    style.color = true;
    style.warn_pct = row.warn;
    style.crit_pct = row.crit;
    style.columns = {Column::pcent};
    std::vector<Mount> table;
    // Listed from the highest percentage down, the order the default sort gives as well, so output
    // line i + 1 belongs to texts[i]. The next line sets avail to free, which makes both
    // percentages equal and leaves the thresholds alone to decide.
    for (int pct : {100, 80, 79, 60, 59, 0}) table.push_back(entry("/m", "x", pct, pct, 100));
    for (Mount& m : table) m.avail_bytes = m.free_bytes;
    load(table);
    std::vector<std::string> out;
    report_lines(style, out);
    ASSERT_EQ(out.size(), 7u);
    const char* const texts[] = {"  100%", "   80%", "   79%", "   60%", "   59%", "    0%"};
    for (size_t i = 0; i < 6; ++i) {
      // The expected field includes its padding inside the colour: 60 with levels 60 and 80 is
      // yellow, and 59 is green. For levels 0 and 100, 0% is already yellow and 100% is red.
      EXPECT_EQ(out[i + 1], std::string(row.colours[i]) + texts[i] + "\033[0m")
          << row.warn << "," << row.crit << " " << texts[i];
    }
  }
}

TEST(Report, TheBarFitsTheTerminal) {
  const struct {
    int columns, width;
    int mount;        // the columns of the MOUNT column
    std::string bar;  // 50%
  } kCases[] = {
      // The report's own columns take 68 besides the bar; the bar never goes below 5, and
      // on a terminal narrower still MOUNT gives up room down to its title.
      {80, 200, 28, "######------"},
      {120, 200, 28, std::string(26, '#') + std::string(26, '-')},
      {120, 30, 28, std::string(15, '#') + std::string(15, '-')},
      {60, 200, 15, "##---"},
      {30, 200, 5, "##---"},
  };
  for (const auto& c : kCases) {
    ReportStyle style;
    style.width = c.width;
    // The width acts as an upper limit once fitting is on. At 80 columns 80 - 68 leaves a bar of
    // 12, at 120 it leaves 52, or 30 if the width says so. At 60 the bar stays at its minimum of
    // 5, the row would need 73, and the mount column gives up the missing 13: 28 - 13 = 15.
    style.fit_columns = c.columns;
    load({entry("/", "ext4", 50, 1, 2)});
    std::vector<std::string> out;
    report_lines(style, out);
    EXPECT_EQ(out.at(1), "/" + std::string(c.mount - 1, ' ') + " ext4        50%  " + c.bar +
                             "         1B         2B")
        << c.columns;
  }
}

TEST(Report, FittedNamesAreShortenedInTheMiddleAndLeaveTheBarsAlone) {
  // A 60-character mount point on an 80-column terminal: every row within 80 columns, the
  // bars as wide as without it.
  const std::string long_mp = "/srv/exports/" + std::string(40, 'x') + "/volume";
  ReportStyle style;
  // Larger than the terminal allows, so the fit decides: 80 - 68 = 12 columns of bar. The long
  // name must not make the mount column wider and so take room from the bars.
  style.width = 200;
  style.fit_columns = 80;
  style.key = SortKey::name;
  load({entry("/", "ext4", 50, 1, 2), entry(long_mp.c_str(), "ext4", 25, 1, 4)});
  std::vector<std::string> out;
  report_lines(style, out);
  // The shortened name fills its 28 columns exactly: 14 characters from the front, the ellipsis,
  // and 13 from the end. The ellipsis is three bytes but one column, so the row is longer in bytes
  // and still aligned on the screen.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "MOUNT                        FS        USED%  USAGE              USED      "
                     "TOTAL",
                     "/                            ext4        50%  ######------         1B      "
                     "   2B",
                     "/srv/exports/x\xE2\x80\xA6xxxxxx/volume ext4        25%  ###---------      "
                     "   1B         4B",
                 }));
  // Without --fit nothing is shortened: the long name pushes its own row only.
  style.fit_columns = 0;
  // With fitting off the width is used as it stands; 12 repeats the bar the fitted report had, so
  // the rows differ in the treatment of the name alone.
  style.width = 12;
  load({entry("/", "ext4", 50, 1, 2), entry(long_mp.c_str(), "ext4", 25, 1, 4)});
  out.clear();
  report_lines(style, out);
  EXPECT_EQ(out.at(1),
            "/                            ext4        50%  ######------         1B  "
            "       2B");
  EXPECT_EQ(out.at(2), long_mp + " ext4        25%  ###---------         1B         4B");
}

// The ellipsis takes one column and the rest is split, with an odd column going to the front:
// width 4 keeps two characters before it and one after. Width 1 has room for the ellipsis alone,
// width 0 for nothing. With wide characters the result may fall short: at width 5 the front has 2
// columns, and the slash plus a wide character would need 3, so 4 columns are used.
TEST(Report, ShortenedInTheMiddleByTheColumnsShown) {
  const struct {
    const char* text;
    int width;
    const char* want;
  } kCases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefgh", 5, "ab\xE2\x80\xA6gh"},
      {"abcdefgh", 4, "ab\xE2\x80\xA6h"},
      {"abc", 1, "\xE2\x80\xA6"},
      {"abc", 0, ""},
      // Wide characters take two columns and are never cut in two.
      {"/\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x95\xB0\xE6\x8D\xAE", 6,
       "/\xE6\x95\xB0\xE2\x80\xA6\xE6\x8D\xAE"},
      {"/\xE6\x95\xB0\xE6\x8D\xAE/\xE6\x95\xB0\xE6\x8D\xAE", 5, "/\xE2\x80\xA6\xE6\x8D\xAE"},
      {"bad\xff\xfe\xfdtail", 6, "bad\xE2\x80\xA6il"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(shorten_middle(c.text, c.width), c.want) << c.text << " in " << c.width;
  }
}

TEST(Report, ControlBytesInNamesAreWrittenAsEscapesAndTheRowStaysAligned) {
  // Written raw, ESC [31m would switch the terminal to red instead of showing in the name. As \033
  // it takes four visible columns, and the padding counts these: the name is 15 wide and gets 13
  // blanks. The type grows to 9 columns and shifts the rest by one.
  EXPECT_EQ(report_row("/esc\x1b[31mRED", "fuse.\x9b", 50, 1, 2, 10),
            "/esc\\033[31mRED              fuse.\\233    50%  #####-----         1B         2B");
  ReportStyle style;
  style.width = 5;
  style.inodes = true;
  // This file system has no inode figures, so in the inode report its percentage and counts are
  // dashes and its bar is empty.
  load({entry("/a\tb\x7f", "ext4", 0, 0, G)});
  std::vector<std::string> out;
  report_lines(style, out);
  EXPECT_EQ(out.at(1),
            "/a\\011b\\177                  ext4          -  -----          -          -");
}

TEST(Report, AvailAndInodeColumns) {
  std::vector<Mount> table = {entry("/", "ext4", 40, 40 * G, 100 * G),
                              entry("/w", "vfat", 50, G, 2 * G)};
  table[0].avail_bytes = 55 * G;
  table[0].has_inodes = true;
  table[0].inodes_total = 6553600;
  table[0].inodes_free = 6000000;
  table[1].avail_bytes = G;
  ReportStyle style;
  style.width = 10;
  style.avail = true;
  load(table);
  std::vector<std::string> out;
  report_lines(style, out);
  // The default key sorts by percentage, so /w at 50% comes before / at 40%, the reverse of the
  // order loaded.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "MOUNT                        FS        USED%  USAGE            USED      "
                     "TOTAL      AVAIL",
                     "/w                           vfat        50%  #####-----       1.0G       "
                     "2.0G       1.0G",
                     "/                            ext4        40%  ####------      40.0G     "
                     "100.0G      55.0G",
                 }));
  // avail stays set, but the inode layout has its own three figures, IUSED, ITOTAL and IFREE, and
  // adds no AVAIL column. The order follows the inode percentage now: / with 8% comes first, and
  // /w, which has no inode figures, goes last although its space is fuller.
  style.inodes = true;
  load(table);
  out.clear();
  report_lines(style, out);
  EXPECT_EQ(out, (std::vector<std::string>{
                     "MOUNT                        FS       IUSED%  USAGE           IUSED     "
                     "ITOTAL      IFREE",
                     "/                            ext4         8%  ----------     553.6K       "
                     "6.6M       6.0M",
                     "/w                           vfat          -  ----------          -          "
                     "-          -",
                 }));
}

}  // namespace
