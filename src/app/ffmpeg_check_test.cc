/*
 * Runs the download dialogue on string streams and checks the full text it prints together with
 * the addresses it asks to open. No browser is started, because the opener given to it just
 * records the address. Answer normalisation is also tested alone, beyond the letters the dialogue
 * needs.
 */
#include "app/ffmpeg_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/program_info.h"

namespace tarnwick {
namespace {

const std::string kMissing = "[-] ffmpeg не найден в системе\nХотите загрузить ffmpeg? (y/n): ";
const std::string kOpening = kMissing + "[*] Открываю сайт загрузки ffmpeg...\n";
const std::string kRefused = kMissing + "Необходимо установить ffmpeg\n";

struct Dialogue {
  std::string printed;
  std::vector<std::string> opened;
};

Dialogue converse(const std::string& input) {
  Dialogue dialogue;
  std::istringstream in(input);
  std::ostringstream out;
  offerFFmpegDownload(in, out,
                      [&](const std::string& address) { dialogue.opened.push_back(address); });
  dialogue.printed = out.str();
  return dialogue;
}

TEST(FFmpegDialogue, AnswersThatOpenTheDownloadPage) {
  // `yEs` has no line end, the next to last answer puts Unicode blanks around the `y`, and the
  // last shows that reading stops at the first line.
  for (const char* answer : {"y\n", "Y\n", "  yes \t\r\n", "YES\n", "yEs", "Да\n", "ДА\n", "дА\n",
                             "да", "\xC2\xA0y\xE3\x80\x80\n", "y\nsecond line\n"}) {
    const Dialogue dialogue = converse(answer);
    EXPECT_EQ(dialogue.printed, kOpening) << answer;
    EXPECT_EQ(dialogue.opened, std::vector<std::string>{kFFmpegDownloadPage}) << answer;
  }
}

TEST(FFmpegDialogue, AnswersThatDoNot) {
  // A leading line end is a refusal since the first line is then empty, and `ye s` is one since
  // blanks are removed at the ends but not inside.
  for (const char* answer : {"n\n", "\n", "", "yep\n", "yes please\n", "д\n", "Д\n", "no\n",
                             "\ny\n", "ya\n", "ye s\n"}) {
    const Dialogue dialogue = converse(answer);
    EXPECT_EQ(dialogue.printed, kRefused) << answer;
    EXPECT_TRUE(dialogue.opened.empty()) << answer;
  }
}

TEST(NormalizeAnswer, LowerCasesBeyondAscii) {
  EXPECT_EQ(normalizeAnswer(" ÀÉÎÕÜ ĀĞŁŽ ΆΣΩ ЁЖЯ ѢӁ Ա ＹＥＳ\n"), "àéîõü āğłž άσω ёжя ѣӂ ա ｙｅｓ");
  // A byte that is not UTF-8 becomes U+FFFD, and the text after it is still lower-cased.
  EXPECT_EQ(normalizeAnswer("\xff Y"), "\xEF\xBF\xBD y");
}

}  // namespace
}  // namespace tarnwick
