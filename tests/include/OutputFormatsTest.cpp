/*
 * Checks the table of output formats against the public convert constants: first that its rows are
 * unique and complete, then what the rows say about words, extensions and file needs. Both tests
 * go through FindOutputFormat, the lookup by number.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "corvane/OutputFormats.h"

namespace corvane {

namespace {

TEST(OutputFormats, OneRowForEveryFormatEachNamedOnce) {
  std::set<int32_t> numbers;
  std::set<std::string> words;
  for (const OutputFormat& row : OutputFormats()) {
    SCOPED_TRACE(row.Word);
    // The insert reports false for a value already in the set, so a duplicate fails at its own
    // row.
    EXPECT_TRUE(numbers.insert(row.Format).second);
    EXPECT_TRUE(words.insert(row.Word).second);
    EXPECT_NE(std::string(row.Name), "");
    EXPECT_NE(std::string(row.Extensions), "");
    EXPECT_EQ(std::string(row.Extensions).find('.'), std::string::npos);
    // Compares addresses, so the lookup must hand out the table's own row and not a copy.
    EXPECT_EQ(FindOutputFormat(row.Format), &row);
  }
  EXPECT_EQ(numbers, (std::set<int32_t>{CONVERT_TO_WAV, CONVERT_TO_ACM, CONVERT_TO_MP3,
                                        CONVERT_TO_WMA, CONVERT_TO_OGG, CONVERT_TO_APE}));
  // 0 and 7 lie just outside the valid numbers 1 to 6.
  EXPECT_EQ(FindOutputFormat(0), nullptr);
  EXPECT_EQ(FindOutputFormat(7), nullptr);
}

TEST(OutputFormats, WhatEachEncoderNeedsOfItsFile) {
  struct Row {
    eConvertTo format;
    const char* word;
    const char* extensions;
    eOutputNeeds needs;
  };
  for (const Row& r : {Row{CONVERT_TO_WAV, "wav", "wav", OUTPUT_ANY},
                       Row{CONVERT_TO_ACM, "acm", "wav", OUTPUT_ANY},
                       Row{CONVERT_TO_MP3, "mp3", "mp3", OUTPUT_ANY},
                       Row{CONVERT_TO_OGG, "ogg", "ogg|oga", OUTPUT_ANY},
                       Row{CONVERT_TO_APE, "ape", "ape", OUTPUT_SEEKABLE},
                       Row{CONVERT_TO_WMA, "wma", "wma", OUTPUT_REGULAR}}) {
    const OutputFormat* row = FindOutputFormat(r.format);
    ASSERT_NE(row, nullptr) << r.word;
    EXPECT_STREQ(row->Word, r.word);
    EXPECT_STREQ(row->Extensions, r.extensions);
    EXPECT_EQ(row->Needs, r.needs) << r.word;
  }
}

}  // namespace

}  // namespace corvane
