/*
 * Holds one completion script template per shell and fills in the program's name, a function name
 * made from it and the request word. completionScript picks the template through scriptTemplate
 * and runs replaceAll once per placeholder. When a generated script runs, it sends the typed words
 * to the program, splits the directive line off the answer and hands the candidates to its shell.
 * The templates therefore depend on the exact output of answerCompletionRequest: one entry per
 * line, a tab before the description, the directive last.
 */
#include "cli/completion_scripts.h"

#include "cli/completion.h"

namespace tarnwick::cli {
namespace {

// @PROGRAM@ is the command's name, @FUNCTION@ the same made safe for a function name,
// @REQUEST@ the hidden request word.

constexpr std::string_view kBashScript = R"SCRIPT(# bash completion for @PROGRAM@
# Load it with:  source <(@PROGRAM@ completion bash)

__@FUNCTION@_complete() {
    local line current program answer directive entry word description prefix
    local -a typed=() candidates=() words=()
    local width=0 columns=${COLUMNS:-80}
    COMPREPLY=()

    # The line up to the cursor, split at blanks only, so "=" and ":" stay inside words.
    line=${COMP_LINE:0:COMP_POINT}
    read -r -a typed <<<"$line"
    if [[ -z $line || $line == *[[:space:]] ]]; then
        typed+=("")
    fi
    ((${#typed[@]} >= 2)) || return 0
    current=${typed[${#typed[@]}-1]}
    program=${typed[0]}
    [[ $program == "~"* ]] && program=$HOME${program:1}

    answer=$("$program" @REQUEST@ "${typed[@]:1}" 2>/dev/null </dev/null) || return 0
    directive=${answer##*$'\n'}
    answer=${answer%"$directive"}
    directive=${directive#:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0

    while IFS= read -r entry; do
        [[ -n $entry ]] && candidates+=("$entry")
    done <<<"$answer"

    if ((${#candidates[@]} == 0)); then
        # Nothing to offer: fall back to file names unless the program said not to.
        if (((directive & 4) == 0)); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi

    # Bash breaks words at "=" and ":"; it replaces only the text after the last of them.
    prefix=""
    if [[ $current == *[=:]* ]]; then
        prefix=${current%"${current##*[=:]}"}
    fi
    for entry in "${candidates[@]}"; do
        word=${entry%%$'\t'*}
        word=${word#"$prefix"}
        words+=("$word")
        ((${#word} > width)) && width=${#word}
    done

    if ((${#candidates[@]} == 1)); then
        COMPREPLY=("${words[0]}")
        return 0
    fi
    # Several candidates: show each with its description, cut to the terminal's width.
    local i
    for i in "${!candidates[@]}"; do
        entry=${candidates[$i]}
        description=""
        [[ $entry == *$'\t'* ]] && description=${entry#*$'\t'}
        if [[ -n $description ]]; then
            printf -v entry '%-*s  (%s)' "$width" "${words[$i]}" "$description"
            if ((${#entry} > columns - 1)); then
                entry="${entry:0:columns-5}...)"
            fi
            COMPREPLY+=("$entry")
        else
            COMPREPLY+=("${words[$i]}")
        fi
    done
}

complete -F __@FUNCTION@_complete @PROGRAM@
)SCRIPT";

// Command substitution strips the final newline, so the text after the last remaining one is the
// directive: "add\n:4" splits into "add" and ":4". Colons in a word are escaped because _describe
// takes the first plain colon as the start of the description, so "a:b" is passed as "a\:b". The
// closing test serves both ways of loading: autoloaded from $fpath, the file runs as the function
// _@PROGRAM@ and must complete at once; sourced, it only registers the function with compdef.
constexpr std::string_view kZshScript = R"SCRIPT(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
# Load it with:  source <(@PROGRAM@ completion zsh)
# or save it as _@PROGRAM@ in a directory of $fpath.

__@FUNCTION@_complete() {
  local program answer directive entry word description
  local -a typed candidates
  program=${(Q)words[1]}
  [[ $program == '~'* ]] && program=$HOME${program#\~}
  # The words before the current one, and the current word up to the cursor.
  typed=("${(@Q)words[2,CURRENT-1]}" "$PREFIX")

  answer=$("$program" @REQUEST@ "${typed[@]}" 2>/dev/null </dev/null) || return 1
  directive=${answer##*$'\n'}
  answer=${answer%"$directive"}
  directive=${directive#:}
  [[ $directive == <-> ]] || return 1

  for entry in "${(@f)answer}"; do
    [[ -n $entry ]] || continue
    word=${entry%%$'\t'*}
    description=""
    [[ $entry == *$'\t'* ]] && description=${entry#*$'\t'}
    if [[ -n $description ]]; then
      candidates+=("${word//:/\\:}:$description")
    else
      candidates+=("${word//:/\\:}")
    fi
  done

  if (( ${#candidates} > 0 )); then
    _describe -t values '@PROGRAM@' candidates
  elif (( (directive & 4) == 0 )); then
    _files
  fi
}

if [[ ${funcstack[1]} == _@PROGRAM@ ]]; then
  __@FUNCTION@_complete "$@"
else
  compdef __@FUNCTION@_complete @PROGRAM@
fi
)SCRIPT";

// The condition and the candidate list each send their own request, so one completion can run the
// program twice. The -f rule applies only while _offers_files is false; otherwise fish falls back
// to its own file names. That helper needs an answer of exactly one line, the directive, with bit
// 4 clear: floor(4 / 4) % 2 is 1, which means no files, and floor(0 / 4) % 2 is 0, which means
// files. The quotes around $current keep an empty word as an argument.
constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for @PROGRAM@
# Load it with:  @PROGRAM@ completion fish | source

function __@FUNCTION@_request
    set -l typed (commandline -opc)
    set -l current (commandline -ct)
    set -l program $typed[1]
    set -e typed[1]
    $program @REQUEST@ $typed "$current" 2>/dev/null </dev/null
end

function __@FUNCTION@_candidates
    set -l answer (__@FUNCTION@_request)
    set -e answer[-1]
    for entry in $answer
        printf '%s\n' $entry
    end
end

# True when the program has no candidates and lets the shell offer file names.
function __@FUNCTION@_offers_files
    set -l answer (__@FUNCTION@_request)
    test (count $answer) -eq 1; or return 1
    set -l directive (string replace ':' '' -- $answer[1])
    string match -qr '^[0-9]+$' -- $directive; or return 1
    test (math "floor($directive / 4) % 2") -eq 0
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -n 'not __@FUNCTION@_offers_files' -f -a '(__@FUNCTION@_candidates)'
)SCRIPT";

// The empty word under the cursor has no command element, so it is appended by hand; without it
// the program would take the last finished word for the partial one. The directive line is dropped
// unread. CompletionResult does not accept an empty tooltip, so a candidate without a description
// uses its own word there.
constexpr std::string_view kPowerShellScript = R"SCRIPT(# powershell completion for @PROGRAM@
# Load it with:  @PROGRAM@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The words before the cursor; the last one is the word being completed.
    $elements = @($commandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $cursorPosition })
    $program = $elements[0].Extent.Text
    $typed = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.Extent.Text })
    if ($wordToComplete -eq '') {
        # Older PowerShell drops empty arguments to native programs; a quoted pair survives.
        if ($PSVersionTable.PSVersion -lt [version]'7.3.0' -or
            $PSNativeCommandArgumentPassing -eq 'Legacy') {
            $typed += '""'
        } else {
            $typed += ''
        }
    }

    $answer = @(& $program @REQUEST@ @typed 2>$null)
    if ($answer.Count -eq 0) { return }
    # With no candidate, returning nothing lets PowerShell offer file names.
    foreach ($line in ($answer | Select-Object -SkipLast 1)) {
        if ($line -eq '') { continue }
        $word, $description = $line -split "`t", 2
        if (-not $description) { $description = $word }
        [System.Management.Automation.CompletionResult]::new(
            $word, $word, 'ParameterValue', $description)
    }
}
)SCRIPT";

// Maps each byte outside letters, digits and "_" to "_", so "my-tool" becomes "my_tool". A leading
// digit can stay because the templates put "__" in front of the name.
std::string functionName(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    const bool safe =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!safe) c = '_';
  }
  return name;
}

// `placeholder` must not be empty: an empty one is found at every position and the loop would not
// end.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a value that contains the placeholder is not
  // expanded again. With "tw" put in at position 2, the next search starts at 4.
  for (auto pos = text.find(placeholder); pos != std::string::npos;
       pos = text.find(placeholder, pos + value.size())) {
    text.replace(pos, placeholder.size(), value);
  }
}

std::string_view scriptTemplate(Shell shell) {
  switch (shell) {
    // The bash script removes from each candidate what bash will not replace: for the current word
    // "host:po" the prefix is "host:", and "host:port" is returned as "port". A lone candidate
    // goes back without its description, since bash inserts it into the line.
    case Shell::kBash:
      return kBashScript;
    case Shell::kZsh:
      return kZshScript;
    case Shell::kFish:
      return kFishScript;
    case Shell::kPowerShell:
      return kPowerShellScript;
  }
  // Reached only by a value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new shell has no case.
  return kBashScript;
}

}  // namespace

std::string completionScript(Shell shell, std::string_view program, bool withDescriptions) {
  std::string script(scriptTemplate(shell));
  replaceAll(script, "@PROGRAM@", program);
  replaceAll(script, "@FUNCTION@", functionName(program));
  // Descriptions are settled when the script is generated: the request word written here is what
  // answerCompletionRequest later compares.
  replaceAll(script, "@REQUEST@",
             withDescriptions ? kCompleteRequest : kCompleteRequestNoDescriptions);
  return script;
}

}  // namespace tarnwick::cli
