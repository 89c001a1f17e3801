// The crash model on a small replacement: a temporary written, fsynced,
// renamed over its target, the directory fsynced.
#include <gtest/gtest.h>

#include <set>

#include "crash/crash_model.h"

namespace kelvaron::crash {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string kNew(1024, 'n');

Image before() {
  Image img;
  img.entries["f"] = Image::Entry{Image::Kind::file, 9, {}};
  img.contents[9] = "old";
  return img;
}

std::vector<Op> replacement(OpKind sync_of_temporary) {
  std::vector<Op> ops(5);
  ops[0].kind = OpKind::create;
  ops[0].node = 1;
  ops[0].path = "f.tmp";
  ops[1].kind = OpKind::write;
  ops[1].node = 1;
  ops[1].size = kNew.size();
  ops[1].data = kNew;
  ops[2].kind = sync_of_temporary;
  ops[2].node = 1;
  ops[3].kind = OpKind::rename;
  ops[3].path = "f.tmp";
  ops[3].to = "f";
  ops[4].kind = OpKind::sync_dir;
  return ops;
}

Tree tree_of(const Image& img) {
  Tree t;
  for (const auto& [name, e] : img.entries) t[name] = img.contents.count(e.node) ? img.contents.at(e.node) : "";
  return t;
}

TEST(CrashModel, WhatASyncMakesDurable) {
  const std::vector<Op> ops = replacement(OpKind::sync_file);
  // Before the directory's fsync neither the temporary's name nor the
  // rename is durable; its data is, once fsynced.
  EXPECT_EQ(durable_at(ops, 4, {}), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(durable_at(ops, 5, {}), (std::vector<bool>{true, true, true, true, true}));
  // sync_file_range promises nothing.
  EXPECT_EQ(durable_at(replacement(OpKind::hint), 4, {}), (std::vector<bool>{false, false, true, false}));
}

struct Case {
  const char* name;
  OpKind sync_of_temporary;
  std::vector<Tree> possible;
  std::vector<Tree> impossible;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CrashModelStates : public ::testing::TestWithParam<Case> {};

TEST_P(CrashModelStates, AreTheStatesAFileSystemMayLeave) {
  const std::vector<Op> ops = replacement(GetParam().sync_of_temporary);
  std::set<Tree> trees;
  for (const CrashState& s : crash_states(before(), ops, {})) trees.insert(tree_of(replay(before(), ops, s)));
  for (const Tree& t : GetParam().possible) EXPECT_TRUE(trees.count(t)) << ::testing::PrintToString(t);
  for (const Tree& t : GetParam().impossible) EXPECT_FALSE(trees.count(t)) << ::testing::PrintToString(t);
}

const std::string kCut = kNew.substr(0, 512);

INSTANTIATE_TEST_SUITE_P(
    Replacement, CrashModelStates,
    ::testing::Values(
        // The target holds the old content or the whole new one, never a part.
        Case{"synced", OpKind::sync_file,
             {{{"f", "old"}}, {{"f", "old"}, {"f.tmp", ""}}, {{"f", "old"}, {"f.tmp", kCut}},
              {{"f", "old"}, {"f.tmp", kNew}}, {{"f", kNew}}},
             {{{"f", ""}}, {{"f", kCut}}, {}}},
        // Without the temporary's fsync the rename may reach the disk before its data.
        Case{"not_synced", OpKind::hint, {{{"f", kNew}}, {{"f", ""}}, {{"f", kCut}}}, {{}}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvaron::crash
