// The "licenses" folder beside the built program, which the About dialog names: a text for every
// library the dialog credits, holding the licence its credit line names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rk-app/dialogs/about_body.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AboutLicences, EveryCreditedLibraryHasItsLicenceTextBesideTheProgram) {
  const fs::path folder = RK_LICENSES_DIR;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  // The licence at the end of a credit line, and what its full text says.
  struct Licence {
    const char* credited;
    std::vector<std::string> phrases;
  };
  const Licence licences[] = {
      {"(GNU LGPL v3)",
       {"GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007",
        // LGPL 3 is a set of permissions added to GPL 3, whose text comes with it.
        "GNU GENERAL PUBLIC LICENSE"}},
      {"(BSD-2-Clause)", {"Redistribution and use in source and binary forms"}},
      {"(GNU LGPL v2.1)", {"GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1, February 1999"}},
  };
  const std::vector<LibraryCredit> credits = library_credits();
  ASSERT_EQ(credits.size(), 4u);
  for (const LibraryCredit& credit : credits) {
    SCOPED_TRACE(credit.name);
    const fs::path file = folder / (credit.name + ".txt");
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    const std::string text = read_text(file);
    EXPECT_NE(text.find("Copyright"), std::string::npos) << "the package's copyright file";
    const Licence* licence = nullptr;
    for (const Licence& l : licences) {
      if (credit.credit.ends_with(l.credited)) licence = &l;
    }
    ASSERT_TRUE(licence) << credit.credit;
    for (const std::string& phrase : licence->phrases) {
      EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    }
  }
}

}  // namespace
}  // namespace rk::app
