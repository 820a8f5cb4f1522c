// Shell completion scripts. They hold no knowledge of the command tree: each
// hands the words up to the cursor to the hidden __complete command and turns
// its answer (one candidate a line, "word<TAB>description", then ":N") into
// the shell's candidates. The directive bits: 2 no space after the word, 4 no
// file names, 16 folder names only; with none, file names when nothing fits.
#include <algorithm>
#include <string>

#include "internal/cmd/command.h"
#include "internal/cmd/root.h"
#include "internal/cmd/session.h"

namespace tovra::cmd {
namespace {

// Every script is written for the program "tovra"; a tree of another name
// gets its own function and command names.
std::string named(std::string text, const std::string& name) {
  // The search goes on after the inserted name, not after its start. With the name "tovra2", a
  // restart at the same place would find "tovra" inside the new text and never end.
  for (std::size_t at = text.find("tovra"); at != std::string::npos; at = text.find("tovra", at + name.size())) {
    text.replace(at, 5, name);
  }
  return text;
}

// _tovra rebuilds the words from the line, passes all but the program's name to __complete and
// accepts the answer only if its last line is ":" and digits. The helpers share its variables
// through bash's dynamic scope: __tovra_words fills words and trim, __tovra_reply reads cur, trim
// and files. For "--lang=a", with "=" among the word breaks, trim is 7, so "--lang=ar" is handed
// back as "ar"; the whole word would repeat the option's name. Descriptions are cut off at the
// tab.
constexpr const char* kBash = R"script(# bash completion for tovra
# Reads the line up to the cursor into words as the shell will hand them to
# the program: quotes and backslashes removed, nothing expanded, whole across
# the ":" and "=" that bash splits COMP_WORDS at. Sets words (the last is the
# word under the cursor), and trim: how many of its characters lie before
# the part the shell replaces (up to the last ":" or "=", or the open quote).
# COMP_POINT counts bytes, so the line is read byte by byte.
__tovra_words() {
  local LC_ALL=C
  local line="${COMP_LINE:0:COMP_POINT}" c quote="" word="" started=0 i n
  local breaks=${COMP_WORDBREAKS//[[:space:]\"\']/}
  words=()
  trim=0
  n=${#line}
  for ((i = 0; i < n; i++)); do
    c="${line:i:1}"
    if [[ $quote == "'" ]]; then
      if [[ $c == "'" ]]; then quote=""; else word+="$c"; fi
    elif [[ $quote == '"' ]]; then
      if [[ $c == '"' ]]; then
        quote=""
      elif [[ $c == '\' && "${line:i+1:1}" == [\$\`\"\\] ]]; then
        word+="${line:i+1:1}"
        ((i++))
      elif [[ $c == '\' && "${line:i+1:1}" == $'\n' ]]; then
        ((i++))
      else
        word+="$c"
      fi
    else
      case "$c" in
        ' ' | $'\t' | $'\n')
          if ((started)); then
            words+=("$word")
            word="" started=0 trim=0
          fi
          ;;
        "'" | '"')
          quote="$c" started=1 trim=${#word}
          ;;
        '\')
          ((i++))
          [[ "${line:i:1}" != $'\n' ]] && word+="${line:i:1}"
          started=1
          ;;
        *)
          word+="$c"
          started=1
          [[ $breaks == *"$c"* ]] && trim=${#word}
          ;;
      esac
    fi
  done
  words+=("$word")
}

# Offers whole words: each loses the characters the shell keeps of its own
# current word, and is quoted unless the shell will (file names) or a quote
# is open.
__tovra_reply() {
  local LC_ALL=C
  local candidate
  for candidate; do
    [[ ${candidate:0:trim} == "${cur:0:trim}" ]] || continue
    candidate="${candidate:trim}"
    if [[ -z $quote && $files == 0 && $candidate == *[[:space:]\'\"\\\$\`\;\&\|\<\>\(\)]* ]]; then
      candidate=$(printf '%q' "$candidate")
    fi
    COMPREPLY+=("$candidate")
  done
}

_tovra() {
  local out last directive line cur prefix="" trim quote files=0
  local -a words=() lines=() found=()
  __tovra_words
  ((${#words[@]} > 1)) || return 0
  unset 'words[0]'
  cur="${words[-1]}"
  [[ $cur == --*=* ]] && prefix="${cur%%=*}="
  COMPREPLY=()
  out=$(tovra __complete "${words[@]}" 2>/dev/null) || return 0
  mapfile -t lines <<<"$out"
  last="${lines[-1]}"
  [[ $last == :* ]] || return 0
  directive="${last#:}"
  [[ $directive =~ ^[0-9]+$ ]] || return 0
  unset 'lines[-1]'
  for line in "${lines[@]}"; do
    found+=("${line%%$'\t'*}")
  done
  if ((directive & 16)); then
    files=1
    mapfile -t found < <(compgen -P "$prefix" -d -- "${cur#"$prefix"}")
  elif ((${#found[@]} == 0 && (directive & 4) == 0)); then
    files=1
    mapfile -t found < <(compgen -P "$prefix" -f -- "${cur#"$prefix"}")
  fi
  ((files)) && compopt -o filenames 2>/dev/null
  __tovra_reply "${found[@]}"
  if ((directive & 2)); then
    compopt -o nospace 2>/dev/null
  fi
  return 0
}
complete -F _tovra tovra
)script";

// "#compdef" has to stay the very first line, because compinit looks there when it scans for
// completion functions. The test at the end serves both ways of loading: run as the autoloaded
// function _tovra, the script completes at once; sourced, it registers the function with compdef.
// Colons in a word are escaped, as _describe would otherwise take the rest for the description.
// For "--ca-file=ce", compset moves the part up to "=" aside so that _files matches only "ce".
constexpr const char* kZsh = R"script(#compdef tovra
_tovra() {
  local out directive line word description current
  local -a lines described
  # The program gets the words as the shell will pass them, quotes removed;
  # the word under the cursor up to the cursor (inside an open quote, PREFIX
  # holds its text already).
  current=$PREFIX
  [[ -z $compstate[quote] ]] && current=${(Q)PREFIX}
  out=$(tovra __complete "${(@Q)words[2,CURRENT-1]}" "$IPREFIX$current" 2>/dev/null) || return 1
  lines=("${(@f)out}")
  [[ ${lines[-1]} == :<-> ]] || return 1
  directive=${lines[-1]#:}
  lines[-1]=()
  for line in "${lines[@]}"; do
    word=${line%%$'\t'*}
    description=""
    [[ $line == *$'\t'* ]] && description=${line#*$'\t'}
    # _describe splits "word:description" at the first colon not escaped.
    described+=("${word//:/\\:}${description:+:$description}")
  done
  if (( directive & 16 )); then
    [[ ${words[CURRENT]} == --*=* ]] && compset -P '*='
    _files -/
  elif (( ${#described} )); then
    if (( directive & 2 )); then
      _describe -t values tovra described -S ''
    else
      _describe -t values tovra described
    fi
  elif (( ! (directive & 4) )); then
    [[ ${words[CURRENT]} == --*=* ]] && compset -P '*='
    _files
  else
    return 1
  fi
}
if [ "$funcstack[1]" = "_tovra" ]; then
  _tovra "$@"
else
  compdef _tovra tovra
fi
)script";

// The -f on the last line keeps fish's own file names out, so the function has to print paths
// itself when the directive asks for them. It completes the part after "=" and puts the option
// back: "--ca-file=ce" looks up "ce" and prints each path with "--ca-file=" in front. Other
// candidates are printed unchanged, since fish reads "word<TAB>description" in the same form. An
// answer without a final ":N" line gives no candidates.
constexpr const char* kFish = R"script(# fish completion for tovra
function __tovra_complete
    set -l args (commandline -opc)
    set -e args[1]
    # The word under the cursor as the program will get it: fish hands the
    # others over unquoted, this one as typed.
    set -l typed (commandline -ct)
    set -l current (string unescape -- "$typed" 2>/dev/null)
    or set current "$typed"
    set current (string replace -r -- "^'" '' "$current")
    set -l out (tovra __complete $args "$current" 2>/dev/null)
    or return
    set -q out[1]; or return
    string match -qr -- '^:[0-9]+$' $out[-1]; or return
    set -l directive (string sub -s 2 -- $out[-1])
    set -e out[-1]
    # A value written as --option=value is completed after the "=".
    set -l prefix (string match -r -- '^--[^=]*=' $current)
    set -l typed (string replace -r -- '^--[^=]*=' '' $current)
    if test (math "bitand($directive, 16)") -ne 0
        for path in (__fish_complete_directories "$typed" '')
            echo "$prefix$path"
        end
    else if set -q out[1]
        printf '%s\n' $out
    else if test (math "bitand($directive, 4)") -eq 0
        for path in (__fish_complete_path "$typed")
            echo "$prefix$path"
        end
    end
end
complete -c tovra -f -a '(__tovra_complete)'
)script";

}  // namespace

// Picks the script by the shell's name, matched exactly, and writes it for the name of the root. A
// shell added here also has to be added to the choices in completionCmd, which turns away any word
// not listed there.
Result<std::string> CompletionScript(const Command& root, std::string_view shell) {
  if (shell == "bash") return named(kBash, root.name());
  if (shell == "zsh") return named(kZsh, root.name());
  if (shell == "fish") return named(kFish, root.name());
  // For callers that have not checked the name. completionCmd checks first and answers in the
  // user's language.
  return Error("unsupported shell \"" + std::string(shell) + "\": use bash, zsh or fish");
}

// The command keeps root by reference and reads its name only when it runs, so root must live at
// least as long as the command.
std::unique_ptr<Command> completionCmd(Command& root) {
  auto cmd = std::make_unique<Command>(
      "completion <bash|zsh|fish>", Text{"Generate the autocompletion script for the specified shell",
                                         "أنشئ سكربت الإكمال التلقائي لواجهة الأوامر المحددة"});
  cmd->longHelp = {
      "Prints a script that completes the commands and options of tovra as you type. Load it from the start-up "
      "file of your shell, as below.",
      "يطبع سكربتًا يُكمل أوامر \u2066tovra\u2069 وخياراته أثناء الكتابة. حمّله من ملف بدء التشغيل لواجهة الأوامر "
      "لديك كما في الأمثلة."};
  // Each works as written for an ordinary user on a fresh account.
  cmd->examples = {
      {{"bash: in ~/.bashrc", "\u2066bash\u2069: في \u2066~/.bashrc\u2069"}, "source <(tovra completion bash)"},
      {{"zsh: in ~/.zshrc (compinit starts the completion system first)",
        "\u2066zsh\u2069: في \u2066~/.zshrc\u2069 (يبدأ \u2066compinit\u2069 نظام الإكمال أولًا)"},
       "autoload -Uz compinit && compinit && source <(tovra completion zsh)"},
      {{"fish: in ~/.config/fish/config.fish", "\u2066fish\u2069: في \u2066~/.config/fish/config.fish\u2069"},
       "tovra completion fish | source"},
  };
  // This one list serves twice: __complete offers it for the first argument and run checks the
  // argument against it. The descriptions are empty, so the offered lines are bare words without a
  // tab.
  cmd->args(ArgRule::Exactly, 1).takes(Kind::Text, {{"bash", ""}, {"zsh", ""}, {"fish", ""}});
  cmd->skipPreRun = true;
  // The choices are copied into the closure here, so this has to come after takes() has set them;
  // before it, the copy would lack the three shells and each of them would be refused.
  cmd->run = [&root, shells = cmd->argChoices](Session& session, const std::vector<std::string>& args) -> Status {
    // front() relies on the rule of exactly one argument set above.
    const std::string& shell = args.front();
    if (std::none_of(shells.begin(), shells.end(), [&](const Choice& c) { return c.word == shell; })) {
      return Error(Say(session.printer.Lang, "completion.unsupported", {shell}));
    }
    // On an error this returns before anything is written, so a shell that sources the output
    // never gets part of a script.
    TOVRA_ASSIGN_OR_RETURN(std::string script, CompletionScript(root, shell));
    *session.ctx.out << script;
    return OkStatus();
  };
  return cmd;
}

}  // namespace tovra::cmd
