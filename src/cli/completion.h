// Shell completion requests. The generated scripts run the program as
//   <program> __complete <words typed so far...> <word under the cursor>
// (__completeNoDesc to leave descriptions out). The answer is one candidate per line,
// "word<TAB>description" or the word alone, then a directive line ":<number>"; in the
// number, bit 4 tells the shell not to fall back to file names. The request command is not
// part of the tree, so help and suggestions never show it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_tree.h"

namespace tarnwick::cli {

inline constexpr std::string_view kCompleteRequest = "__complete";
inline constexpr std::string_view kCompleteRequestNoDescriptions = "__completeNoDesc";

inline constexpr int kDirectiveOfferFiles = 0;
inline constexpr int kDirectiveNoFiles = 4;

struct CompletionAnswer {
  std::vector<CompletionCandidate> candidates;
  int directive = kDirectiveNoFiles;
};

bool isCompletionRequest(std::string_view word);

// Candidates for `partial`, the word under the cursor, after the words `typed`.
CompletionAnswer completeWords(Command& root, const std::vector<std::string>& typed,
                               const std::string& partial);

// Answers `request` (the request word, the typed words, the partial word) on `out`.
void answerCompletionRequest(Command& root, const std::vector<std::string>& request,
                             std::ostream& out);

}  // namespace tarnwick::cli
