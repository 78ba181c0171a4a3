// The film view's key map: every key the help names reaches the command of its line, and every
// key bound is named in the help.
#include "ui/film_key_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/keys.h"

using namespace backlaue;

namespace {

// Words of the help's key column that name pointer actions, which the pointer handles.
const std::set<std::string> kPointerWords{"Wheel", "Drag", "Click",   "Right",
                                          "click", "then", "Pointer", "Shift+drag"};

// The key strings a help line names: "C" is c and C, "arrows" the four arrows, "Tab" and "Esc"
// their keys; words and characters are set apart by blanks and commas.
std::vector<std::string> KeysNamed(std::string_view text) {
  std::vector<std::string> keys;
  std::string word;
  const auto flush = [&] {
    if (word.empty() || kPointerWords.count(word)) {
    } else if (word == "arrows") {
      for (const std::string& arrow : {kKeyLeft, kKeyRight, kKeyUp, kKeyDown})
        keys.push_back(arrow);
    } else if (word == "Shift+arrows") {
      for (const std::string& arrow : {kKeyShiftLeft, kKeyShiftRight, kKeyShiftUp, kKeyShiftDown})
        keys.push_back(arrow);
    } else if (word == "Tab") {
      keys.push_back(kKeyTab);
    } else if (word == "Esc") {
      keys.push_back(kKeyEsc);
    } else if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z') {
      keys.push_back(word);
      keys.push_back(std::string(1, static_cast<char>(word[0] - 'A' + 'a')));
    } else {
      keys.push_back(word);
    }
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // A comma after a word and before a blank parts words; a comma on its own is the key.
    if (text[i] == ' ' ||
        (text[i] == ',' && !word.empty() && i + 1 < text.size() && text[i + 1] == ' ')) {
      flush();
    } else {
      word += text[i];
    }
  }
  flush();
  return keys;
}

TEST(FilmKeyMap, EveryKeyOfTheHelpReachesItsCommand) {
  size_t named = 0;
  for (const FilmKeyLine& line : kFilmKeyMap) {
    std::set<FilmCommand> commands;
    for (const FilmKey& b : line.bindings) {
      if (!b.key.empty()) commands.insert(b.command);
    }
    for (const std::string& key : KeysNamed(line.keys)) {
      ++named;
      const auto command = FilmCommandOfKey(key);
      ASSERT_TRUE(command.has_value()) << line.keys << ": the key " << key << " does nothing";
      EXPECT_TRUE(commands.count(*command))
          << line.keys << ": the key " << key << " reaches another line's command";
    }
  }
  EXPECT_GT(named, 30u);
}

TEST(FilmKeyMap, EveryKeyBoundIsInTheHelpAndTakesItsOwnCommand) {
  std::set<std::string> bound;
  for (const FilmKeyLine& line : kFilmKeyMap) {
    const std::vector<std::string> named = KeysNamed(line.keys);
    for (const FilmKey& b : line.bindings) {
      if (b.key.empty()) continue;
      const std::string key(b.key);
      EXPECT_TRUE(bound.insert(key).second) << "the key " << key << " is bound twice";
      // The first binding of a key wins: a second one would never be reached.
      EXPECT_EQ(FilmCommandOfKey(key), b.command) << line.keys << ": " << key;
      if (b.alias) {
        bool shown = false;
        for (const FilmKey& other : line.bindings)
          shown = shown || (!other.alias && !other.key.empty() && other.command == b.command);
        EXPECT_TRUE(shown) << line.keys << ": the alias " << key << " has no key named in the help";
      } else {
        EXPECT_NE(std::find(named.begin(), named.end(), key), named.end())
            << line.keys << ": " << key << " is not shown";
      }
    }
  }
  // Keys the map does not bind do nothing.
  for (const std::string& key : {std::string("q"), std::string("7"), kKeyEnter, kKeyPgUp}) {
    EXPECT_FALSE(FilmCommandOfKey(key).has_value()) << key;
  }
}

}  // namespace
