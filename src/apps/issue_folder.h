// Where the programs find the issue they play. Started in a folder that holds an issue,
// they play it in place. Otherwise they play the user's own copy in
// $XDG_DATA_HOME/quorvalen2 (default ~/.local/share/quorvalen2), made from the installed
// issue on first start and refreshed from it whenever an installed file changes; the
// run counter and SOUND.CFG there are the user's and are never overwritten.
#pragma once
#include <string>
#include <vector>

namespace qv {

// Everything the choice depends on, gathered once from the process.
struct IssueSearch {
  std::string current;         // the working directory
  std::string executable_dir;  // the folder of the running program file
  std::string installed_dir;   // the installed issue folder compiled into the programs
  std::string xdg_data_home;   // $XDG_DATA_HOME (used only when absolute)
  std::string home;            // $HOME, else the user's home from the password file
  // The process's folders, with $XDG_DATA_HOME and $HOME as the settings read them.
  static IssueSearch FromProcess(const std::string& xdg_data_home, const std::string& home);
};

struct IssueChoice {
  std::string dir;    // the folder the programs play as their DOS current directory
  std::string error;  // why the user's copy could not be made (dir is then the current one)
};

// A folder holds an issue when it has any of the issue's data files (qv-02.cfg,
// qv-02.001 ... qv-02.006, qv-02.iss; names matched without case).
bool HoldsIssue(const std::string& dir);

// The installed issue to copy from: <program folder>/../share/games/quorvalen2, else the
// compiled-in folder; empty when neither holds an issue. The program's own folder does not
// count, even when it holds an issue (a build tree).
std::string InstalledIssue(const IssueSearch& search);

// $XDG_DATA_HOME/quorvalen2, or $HOME/.local/share/quorvalen2; empty without a home.
std::string UserIssueDir(const IssueSearch& search);

// Brings the copy in `to` up to date with the issue in `from`: files that differ are
// replaced (each written beside and renamed into place), the run counter and SOUND.CFG
// only copied when the copy has none. Only regular files named like the issue's are
// taken. False, with the reason, when a file could not be written.
bool RefreshIssueCopy(const std::string& from, const std::string& to, std::string& error);

// The folder to play: the current one when it holds an issue; else the user's copy,
// made or refreshed from the installed issue; else (nothing installed) the current one.
IssueChoice ChooseIssueFolder(const IssueSearch& search);

}  // namespace qv
