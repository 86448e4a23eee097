/*
 * Answers one completion request: from the words typed before the cursor and the partial word
 * under it, it writes matching candidates and a directive number. answerCompletionRequest splits
 * the request and prints the result. completeWords selects the command, has scanWords record which
 * options were given and whether a value is due, then collects either options or plain words. One
 * prefix filter at the end serves both kinds. The directive stays at "no files" unless an option's
 * value is being typed.
 */
#include "cli/completion.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace tarnwick::cli {
namespace {

// What the words before the cursor already say to the selected command.
struct WordScan {
  // Holds long names even when the shorthand was typed, so either form keeps the option from being
  // offered again.
  std::set<std::string> givenFlags;
  std::vector<std::string> positional;
  bool afterTerminator = false;
  bool awaitingValue = false;  // the last word is an option whose value comes next
};

// Follows options and their values but assigns nothing and reports no errors. If "o" takes a
// value, {"-o", "x", "y"} leaves only "y" positional, while {"-o"} alone sets awaitingValue.
WordScan scanWords(const std::vector<std::string>& words, const FlagLookup& flags) {
  WordScan scan;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (scan.afterTerminator || word.size() < 2 || word[0] != '-') {
      scan.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      scan.afterTerminator = true;
      continue;
    }
    bool needsValueWord = false;
    if (word[1] == '-') {
      const std::string_view body = std::string_view(word).substr(2);
      const Flag* flag = flags.byName(body.substr(0, body.find('=')));
      // An unknown option claims no value, so the word after it is scanned on its own.
      if (flag == nullptr) continue;
      scan.givenFlags.insert(flag->name);
      needsValueWord = flag->takesValue() && body.find('=') == std::string_view::npos;
    } else {
      for (std::size_t pos = 1; pos < word.size(); ++pos) {
        const Flag* flag = flags.byShorthand(std::string_view(word).substr(pos, 1));
        if (flag == nullptr) break;
        scan.givenFlags.insert(flag->name);
        if (flag->takesValue()) {
          // In "-ofile" the rest of the word is the value; only when the letter ends the word, as
          // in "-o", is the next word needed.
          needsValueWord = pos + 1 == word.size();
          break;
        }
      }
    }
    if (needsValueWord) {
      if (i + 1 < words.size()) {
        ++i;
      } else {
        scan.awaitingValue = true;
      }
    }
  }
  return scan;
}

std::vector<CompletionCandidate> flagCandidates(const FlagLookup& flags, const WordScan& scan,
                                                const std::string& partial) {
  std::vector<const Flag*> sorted = flags.all();
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<CompletionCandidate> candidates;
  for (const Flag* flag : sorted) {
    if (flag->hidden || scan.givenFlags.contains(flag->name)) continue;
    candidates.push_back({"--" + flag->name, flag->usage});
    // Shorthands are offered only for a bare "-"; with "--" the prefix filter in completeWords
    // would drop them anyway.
    if (partial == "-" && !flag->shorthand.empty()) {
      candidates.push_back({"-" + flag->shorthand, flag->usage});
    }
  }
  return candidates;
}

// Descriptions travel on one line.
std::string oneLine(std::string text) {
  // A tab separates word from description and a newline ends the entry, so either one inside a
  // description would break the answer's format.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return text;
}

}  // namespace

bool isCompletionRequest(std::string_view word) {
  return word == kCompleteRequest || word == kCompleteRequestNoDescriptions;
}

CompletionAnswer completeWords(Command& root, const std::vector<std::string>& typed,
                               const std::string& partial) {
  const Selection selection = selectCommand(root, typed);
  const Command& command = *selection.command;
  const FlagLookup flags = command.allFlags();
  const WordScan scan = scanWords(selection.words, flags);

  CompletionAnswer answer;
  // This must come before the look at `partial`: a value that is due may itself start with "-" and
  // is still not an option.
  if (scan.awaitingValue) {
    answer.directive = kDirectiveOfferFiles;
    return answer;
  }
  std::vector<CompletionCandidate> all;
  if (!scan.afterTerminator && partial.starts_with("-")) {
    if (const auto equals = partial.find('='); equals != std::string::npos) {
      // A value attached to its option: the shell may offer file names for it.
      const std::string_view option = std::string_view(partial).substr(0, equals);
      const Flag* flag = option.starts_with("--") ? flags.byName(option.substr(2))
                                                  : flags.byShorthand(option.substr(1));
      if (flag != nullptr && flag->takesValue()) answer.directive = kDirectiveOfferFiles;
      return answer;
    }
    all = flagCandidates(flags, scan, partial);
  } else {
    // Subcommand names fit only while no positional word has been given; after one, only
    // completeArgs can contribute.
    if (scan.positional.empty() && !selection.unknownWord) {
      for (const Command* child : command.visibleSubcommands()) {
        all.push_back({child->name(), child->shortDescription});
      }
    }
    if (command.completeArgs) {
      for (CompletionCandidate& candidate : command.completeArgs(command, scan.positional)) {
        all.push_back(std::move(candidate));
      }
    }
  }
  // Sources need not filter by themselves. An empty partial is a prefix of every word, so it keeps
  // all candidates.
  for (CompletionCandidate& candidate : all) {
    if (candidate.word.starts_with(partial)) answer.candidates.push_back(std::move(candidate));
  }
  return answer;
}

void answerCompletionRequest(Command& root, const std::vector<std::string>& request,
                             std::ostream& out) {
  // `request` must not be empty: front() is read here and skipped on the next line.
  const bool withDescriptions = request.front() == kCompleteRequest;
  std::vector<std::string> typed(request.begin() + 1, request.end());
  std::string partial;
  // A request word with nothing after it is answered as an empty partial word with no words before
  // it.
  if (!typed.empty()) {
    partial = typed.back();
    typed.pop_back();
  }
  const CompletionAnswer answer = completeWords(root, typed, partial);
  for (const CompletionCandidate& candidate : answer.candidates) {
    out << candidate.word;
    if (withDescriptions && !candidate.description.empty()) {
      out << '\t' << oneLine(candidate.description);
    }
    out << '\n';
  }
  // Written last, even without candidates, because the scripts take the final line as the
  // directive.
  out << ':' << answer.directive << '\n';
}

}  // namespace tarnwick::cli
