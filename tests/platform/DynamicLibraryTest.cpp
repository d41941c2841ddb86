/*
 * Checks that LoadLibraryA turns Windows module names into Linux shared libraries, using a list of
 * files kept per module name. SetLibraryFiles replaces that list for the whole process, so a test
 * that changes a real module's entry has to put it back.
 */
#include <gtest/gtest.h>

#include "platform/dll/DynamicLibrary.h"

namespace corvane {

// Loads `name` and answers whether it exports every one of `exports`.
static bool Offers(const char* name, std::initializer_list<const char*> exports) {
  HMODULE module = LoadLibraryA(name);
  // False stands for a library that did not load as well as for a missing export.
  if (!module) return false;
  bool all = true;
  for (const char* e : exports) all = all && GetProcAddress(module, e);
  EXPECT_TRUE(FreeLibrary(module));
  return all;
}

TEST(LoadLibraryA, SystemNamesFindTheLinuxCodecLibraries) {
  struct Row {
    const char* name;
    std::initializer_list<const char*> exports;
  };
  for (const Row& r :
       {Row{"lame_enc.dll", {"lame_init", "lame_encode_buffer_interleaved", "lame_mp3_tags_fid"}},
        Row{"LAME_ENC.DLL", {"lame_init"}}, Row{"lame_enc", {"lame_close"}},
        Row{"ogg.dll", {"ogg_stream_init", "ogg_stream_pageout"}},
        // The encoder set-up lives in a library of its own; both answer as one.
        Row{"vorbis.dll", {"vorbis_info_init", "vorbis_analysis_buffer", "vorbis_encode_init_vbr"}},
        Row{CORVANE_CALLPROBE, {"cp_none"}}})
    EXPECT_TRUE(Offers(r.name, r.exports)) << r.name;
  // lame_init was found in lame_enc.dll above, so this shows that a lookup keeps to the module it
  // is given.
  EXPECT_FALSE(Offers("ogg.dll", {"lame_init"}));
}

TEST(LoadLibraryA, MissingLibrariesAndExportsAreErrors) {
  EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
  HMODULE module = LoadLibraryA(CORVANE_CALLPROBE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "cp_absent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LoadLibraryA, AHiddenLibraryDoesNotLoad) {
  // Kept so that the entry can be restored at the end of the test.
  std::vector<std::string> files = platform::LibraryFiles("lame_enc.dll");
  ASSERT_EQ(files, std::vector<std::string>{"libmp3lame.so.0"});
  // The entry is set under one spelling and loaded under another, so this also shows that case is
  // ignored when files are replaced.
  platform::SetLibraryFiles("Lame_Enc.dll", {"/nonexistent/libmp3lame.so.0"});
  EXPECT_EQ(LoadLibraryA("lame_enc.dll"), nullptr);
  // Every file of a module must load.
  platform::SetLibraryFiles("lame_enc.dll", {"libmp3lame.so.0", "/nonexistent/libextra.so"});
  // The first file is the one that loads by default, so the failure comes from the second alone.
  EXPECT_EQ(LoadLibraryA("lame_enc.dll"), nullptr);
  platform::SetLibraryFiles("lame_enc.dll", files);
  EXPECT_TRUE(Offers("lame_enc.dll", {"lame_init"}));
}

TEST(LoadLibraryA, OurLibrariesAreLookedForBesideLibcorvaneFirst) {
  EXPECT_EQ(platform::LibraryFiles("wnaspi32"), std::vector<std::string>{"$ORIGIN/libwnaspi32.so"});
  EXPECT_TRUE(Offers("wnaspi32.dll", {"GetASPI32SupportInfo", "SendASPI32Command"}));
  // Not beside it: where the loader looks.
  platform::SetLibraryFiles("ours.dll", {"$ORIGIN/libogg.so.0"});
  // The entry was made as "ours.dll" and is found without the suffix.
  EXPECT_TRUE(Offers("ours", {"ogg_stream_init"}));
  platform::SetLibraryFiles("ours.dll", {"$ORIGIN/libnosuch.so"});
  // Neither place has this file, so falling back to the loader's search still ends in null.
  EXPECT_EQ(LoadLibraryA("ours"), nullptr);
}

}  // namespace corvane
