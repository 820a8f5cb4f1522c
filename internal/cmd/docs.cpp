// Manual pages and completion scripts written from the command tree at build
// time, so that what is installed never drifts from --help.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

#include "internal/cmd/command.h"
#include "internal/cmd/root.h"
#include "internal/cmd/session.h"
#include "internal/sys/files.h"
#include "internal/ui/catalog.h"

namespace tovra::cmd {
namespace {

// Text for roff: backslashes and hyphens escaped (so that options copy as
// typed), and a line that would start with a control character made plain.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each character is read once, so the backslashes added here are not escaped again:
    // "--ca-file" becomes "\-\-ca\-file", and a lone backslash becomes "\e".
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Guards only the first character, so the text must be a single output line. ".env" becomes
// "\&.env": the zero-width "\&" keeps roff from reading the line as a request.
std::string roffLine(std::string_view line) {
  std::string out = roff(line);
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// "tovra-secret-set"
std::string pageName(const Command& command) {
  std::string name = command.path();
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A final newline adds no empty line and empty text gives no lines, but empty lines inside stay:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Paragraphs of the long help (English: the pages are written once, at build
// time); indented lines (command lines) kept as they stand in a block of
// their own.
void description(std::ostream& out, std::string_view text) {
  bool block = false;
  bool paragraph = true;
  for (const std::string& line : lines(text)) {
    const bool indented = line.starts_with("  ");
    // An empty line is not indented either, so it closes an open block here; two groups of command
    // lines with a gap between them become two blocks.
    if (block && !indented) {
      out << ".fi\n.RE\n";
      block = false;
      paragraph = true;
    }
    // Empty lines are only remembered, so a run of them gives one .PP.
    if (line.empty()) {
      paragraph = true;
      continue;
    }
    if (indented && !block) {
      out << ".PP\n.RS 4\n.nf\n";
      block = true;
    } else if (!indented && paragraph) {
      out << ".PP\n";
    }
    paragraph = false;
    // The block's .RS 4 does the indenting, so the first two spaces are dropped; deeper
    // indentation survives under .nf.
    out << roffLine(indented ? std::string_view(line).substr(2) : std::string_view(line)) << "\n";
  }
  // The text may end inside a block; left open, its no-fill mode would run on into the next
  // section.
  if (block) out << ".fi\n.RE\n";
}

// A paragraph macro right after a heading only repeats what the heading did.
std::string withoutParagraphsAfterHeadings(const std::string& page) {
  std::string out;
  bool afterHeading = false;
  for (const std::string& line : lines(page)) {
    // Skipping leaves afterHeading set, so several .PP lines in a row after a heading all go. Help
    // text cannot be mistaken for the macro, as roffLine has put "\&" before its dot.
    if (afterHeading && line == ".PP") continue;
    afterHeading = line.starts_with(".SH ");
    out += line + "\n";
  }
  return out;
}

// .TP takes the next line as the tag and what follows as the indented body, so a flag's names and
// value type must share one line.
void options(std::ostream& out, const std::vector<Flag>& flags) {
  for (const Flag& flag : flags) {
    if (flag.hidden) continue;
    out << ".TP\n";
    if (!flag.shorthand.empty()) out << "\\fB\\-" << roff(flag.shorthand) << "\\fR, ";
    out << "\\fB\\-\\-" << roff(flag.name) << "\\fR";
    if (auto type = flag.typeName(); !type.empty()) out << " \\fI" << type << "\\fR";
    out << "\n" << roffLine(std::string(flag.help.en) + flagDefault(flag)) << "\n";
  }
}

// Sorts its own copy, so the command keeps the order its flags were declared in.
std::vector<Flag> byName(std::vector<Flag> flags) {
  std::sort(flags.begin(), flags.end(), [](const Flag& a, const Flag& b) { return a.name < b.name; });
  return flags;
}

// Goes depth first, a command before its children. A hidden command ends the walk there, so its
// children get no pages either.
void writePages(const Command& command, std::string_view date, std::vector<std::pair<std::string, std::string>>& pages) {
  if (command.hidden) return;
  pages.emplace_back(pageName(command) + ".1", ManPage(command, date));
  for (const auto& child : command.children()) writePages(*child, date, pages);
}

// The pages' date: SOURCE_DATE_EPOCH when the build gives one (the same
// pages from the same sources), else today, as YYYY-MM-DD.
std::string pagesDate(const Session& session) {
  std::time_t when = std::chrono::system_clock::to_time_t(session.ctx.now());
  const std::string epoch = session.env("SOURCE_DATE_EPOCH");
  // At most 18 digits pass, which a long long can hold, so stoll cannot throw; a sign, a space or
  // other text leaves the current time. 1700000000 gives 2023-11-14.
  if (!epoch.empty() && epoch.size() < 19 && epoch.find_first_not_of("0123456789") == std::string::npos) {
    when = static_cast<std::time_t>(std::stoll(epoch));
  }
  std::tm tm{};
  // UTC, so one epoch value gives the same date in every time zone.
  gmtime_r(&when, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// All pages are rendered in memory before the first folder is made. A failed write ends the run at
// once and leaves the files already written.
Status runDocs(const Session& session, const Command& root, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> pages;
  writePages(root, pagesDate(session), pages);
  const std::string man = sys::Join(folder, "man/man1");
  TOVRA_TRY(sys::MkdirAll(man, 0755));
  for (const auto& [name, text] : pages) {
    TOVRA_TRY(sys::WriteFileAtomic(sys::Join(man, name), text, 0644, ".man-*"));
  }
  const std::string completions = sys::Join(folder, "completions");
  TOVRA_TRY(sys::MkdirAll(completions, 0755));
  // The names follow where each shell looks: bash by the command's name, zsh for a function file
  // with a leading underscore, fish for a .fish file.
  const std::pair<const char*, const char*> scripts[] = {{"bash", "tovra"}, {"zsh", "_tovra"}, {"fish", "tovra.fish"}};
  for (const auto& [shell, file] : scripts) {
    TOVRA_ASSIGN_OR_RETURN(auto script, CompletionScript(root, shell));
    TOVRA_TRY(sys::WriteFileAtomic(sys::Join(completions, file), script, 0644, ".completion-*"));
  }
  return OkStatus();
}

}  // namespace

std::string ManPage(const Command& command, std::string_view date) {
  std::ostringstream out;
  const std::string name = pageName(command);
  out << ".TH \"" << roff(upper(name)) << "\" \"1\" \"" << date << "\" \"tovra " << roff(programVersion())
      << "\" \"Tovra Manual\"\n";
  // "name \- text" on one line is the form that the whatis and apropos index reads.
  out << ".SH NAME\n" << roff(name) << " \\- " << roffLine(command.shortHelp.en) << "\n";

  out << ".SH SYNOPSIS\n";
  // use holds the command's own name and arguments without its parents, so their path goes in
  // front: "tovra " and "__docs <folder>" give the full line.
  const std::string parentPath = command.parent() ? command.parent()->path() + " " : "";
  if (command.runnable()) out << ".PP\n\\fB" << roff(parentPath + command.use) << "\\fR [flags]\n";
  if (!command.children().empty()) out << ".PP\n\\fB" << roff(command.path()) << "\\fR [command]\n";

  out << ".SH DESCRIPTION\n";
  description(out, (command.longHelp.empty() ? command.shortHelp : command.longHelp).en);
  if (!command.aliases.empty()) {
    std::string aliases;
    for (const auto& alias : command.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
    out << ".PP\nAliases: " << roff(aliases) << "\n";
  }

  if (!sortedChildren(command).empty()) {
    out << ".SH COMMANDS\n";
    for (const Command* child : sortedChildren(command)) {
      out << ".TP\n\\fB" << roff(child->name()) << "\\fR\n" << roffLine(child->shortHelp.en) << "\n";
    }
  }

  out << ".SH OPTIONS\n";
  options(out, byName(command.flags));
  options(out, byName(command.persistentFlags));
  // help and version are the parser's own switches, listed as --help lists them.
  out << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n" << roffLine(Say("en", "help.flagHelp", {command.name()})) << "\n";
  if (!command.parent()) {
    out << ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\n" << roffLine(Say("en", "help.flagVersion", {command.name()}))
        << "\n";
  }
  if (command.parent()) {
    // The root's own page lists these flags under OPTIONS; every other page climbs to the root for
    // them.
    const Command* root = &command;
    while (root->parent()) root = root->parent();
    out << ".SH GLOBAL OPTIONS\n";
    options(out, byName(root->persistentFlags));
  }

  if (!command.examples.empty()) {
    out << ".SH EXAMPLES\n";
    for (const Example& example : command.examples) {
      out << ".PP\n" << roffLine(example.what.en) << "\n.PP\n.RS 4\n.nf\n" << roffLine(example.line) << "\n.fi\n.RE\n";
    }
  }

  std::vector<std::string> related;
  if (command.parent()) related.push_back(pageName(*command.parent()));
  for (const Command* child : sortedChildren(command)) related.push_back(pageName(*child));
  if (!related.empty()) {
    out << ".SH SEE ALSO\n";
    for (std::size_t i = 0; i < related.size(); ++i) {
      out << ".BR " << roff(related[i]) << " (1)" << (i + 1 < related.size() ? "," : "") << "\n";
    }
  }
  return withoutParagraphsAfterHeadings(out.str());
}

std::unique_ptr<Command> docsCmd(Command& root) {
  auto cmd = std::make_unique<Command>(
      "__docs <folder>", Text{"Write the manual pages and completion scripts", "اكتب صفحات الدليل وسكربتات الإكمال"});
  cmd->examples = {{{"What the build installs", "ما يثبّته البناء"}, "tovra __docs build/docs"}};
  cmd->hidden = true;
  cmd->skipPreRun = true;
  cmd->args(ArgRule::Exactly, 1);
  // root is held by reference, so it must outlive this command. It is read when the command runs,
  // so visible commands added to it later still get pages.
  cmd->run = [&root](Session& session, const std::vector<std::string>& args) {
    return runDocs(session, root, resolvePath(session, args[0]));
  };
  return cmd;
}

}  // namespace tovra::cmd
