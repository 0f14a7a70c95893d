// The command functions. Each takes the options record and the words after
// the command word and returns an error value or nothing; what it prints on
// success goes to standard output.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "util.h"

using Words = std::vector<std::string>;

// The options record comes in by non-const reference, so a command can change it for its caller,
// while the words are read-only. portGiven travels as its own argument here.
Result<void> cmdOpen(cliOptions& opts, const Words& words, bool portGiven);
Result<void> cmdClose(cliOptions& opts);
Result<void> cmdFreeport();
// Returns nothing, unlike its neighbours, so a caller has no error value to turn into an exit
// status.
void cmdMonitor(const Words& words);

Result<void> cmdNavigate(cliOptions& opts, const Words& words);
// A command declared without words cannot see extra ones, so rejecting them is up to the caller.
Result<void> cmdReload(cliOptions& opts);
Result<void> cmdBack(cliOptions& opts);
Result<void> cmdForward(cliOptions& opts);
Result<void> cmdResize(cliOptions& opts, const Words& words);

Result<void> cmdURL(cliOptions& opts);
Result<void> cmdHTML(cliOptions& opts);
Result<void> cmdJS(cliOptions& opts, const Words& words);
Result<void> cmdWait(cliOptions& opts, const Words& words);

Result<void> cmdClick(cliOptions& opts, const Words& words);
Result<void> cmdRightClick(cliOptions& opts, const Words& words);
Result<void> cmdDblClick(cliOptions& opts, const Words& words);
Result<void> cmdHover(cliOptions& opts, const Words& words);
Result<void> cmdDrag(cliOptions& opts, const Words& words);
Result<void> cmdUpload(cliOptions& opts, const Words& words);
Result<void> cmdFill(cliOptions& opts, const Words& words);
Result<void> cmdSelect(cliOptions& opts, const Words& words);

Result<void> cmdType(cliOptions& opts, const Words& words);
Result<void> cmdPress(cliOptions& opts, const Words& words);

Result<void> cmdSnapshot(cliOptions& opts, const Words& words);
// The limit bounds the texts returned, not the count: with five matching elements of short text
// and --limit 2, the line holds two texts and a total of 5. Elements whose trimmed text is empty
// or has 80 or more UTF-16 units are skipped without using up the limit.
Result<void> cmdTexts(cliOptions& opts, const Words& words);
Result<void> cmdScreenshot(cliOptions& opts, const Words& words);
Result<void> cmdStyles(cliOptions& opts, const Words& words);

Result<void> cmdConsole(cliOptions& opts, const Words& words);
Result<void> cmdNetwork(cliOptions& opts, const Words& words);
Result<void> cmdDialog(cliOptions& opts, const Words& words);

Result<void> cmdPages(cliOptions& opts, const Words& words);
Result<void> cmdPage(cliOptions& opts, const Words& words);
Result<void> cmdNewPage(cliOptions& opts, const Words& words);
Result<void> cmdClosePage(cliOptions& opts, const Words& words);

Result<void> cmdTest(cliOptions& opts, const Words& words);
