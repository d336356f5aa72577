// textcheck: checks the client's translation catalogues against the texts
// extracted from its code before the catalogues are compiled.
//   textcheck [--domain NAME] [--braces-only] TEXTS.pot LOCALES_DIR CODE...
// TEXTS.pot is the extractor's template; each CODE names the catalogue
// LOCALES_DIR/CODE/NAME.po (NAME "duskward" unless given: the server's
// catalogues are "server"; with --braces-only a "%" is no printf conversion,
// for a program that fills in "{0}" fields alone). Exits 1 naming every text a catalogue does not
// translate, every counted text without all its plural forms, every entry
// whose placeholders differ from its English text's, and a language with no
// catalogue at all.
#include <cstdio>
#include <exception>
#include <string>

#include "game_client/tools/textcheck/text_catalogue.hpp"

int main(int argc, char** argv) {
  namespace tc = game_client::textcheck;
  std::string domain = "duskward";
  int first = 1;
  bool printf_conversions = true;
  if (argc > 2 && std::string(argv[first]) == "--domain") {
    domain = argv[first + 1];
    first += 2;
  }
  if (argc > first && std::string(argv[first]) == "--braces-only") {
    printf_conversions = false;
    ++first;
  }
  if (argc - first < 3) {
    std::fprintf(stderr, "usage: textcheck [--domain NAME] [--braces-only] TEXTS.pot LOCALES_DIR CODE...\n");
    return 2;
  }
  std::size_t faults = 0;
  try {
    const auto texts = tc::texts_of(tc::parse_po(tc::read_text_file(argv[first])));
    for (int i = first + 2; i < argc; ++i) {
      const std::string language = argv[i];
      const std::string path = std::string(argv[first + 1]) + "/" + language + "/" + domain + ".po";
      std::vector<std::string> found;
      try {
        const std::string text = tc::read_text_file(path);
        found = tc::check(texts, tc::parse_po(text), language, tc::plural_forms_of(text), printf_conversions);
      } catch (const std::exception& e) {
        found = {language + ": " + path + ": " + e.what()};
      }
      for (const auto& fault : found) std::fprintf(stderr, "textcheck: %s\n", fault.c_str());
      faults += found.size();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "textcheck: %s: %s\n", argv[first], e.what());
    return 1;
  }
  if (faults > 0) {
    std::fprintf(stderr, "textcheck: %zu fault(s) in the %s translation catalogues\n", faults, domain.c_str());
    return 1;
  }
  return 0;
}
