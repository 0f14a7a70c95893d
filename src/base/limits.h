// Every time limit of vorn in one place: how long each wait lasts unless
// the user says otherwise, and how often it looks again, each with the
// reason for its value. A limit keeps a command from hanging on a browser,
// page or server that stopped answering; none is a promise of speed.
#pragma once

#include <chrono>

// --- Talking to the browser ---

// Each step of attaching to a tab, and each call to the browser or a page:
// a browser that answers at all answers within this, even on a busy CI
// machine; one that does not ends the command instead of hanging it.
inline constexpr auto connectTimeout = std::chrono::seconds(10);
// Writing one message to the browser: the socket takes it at once unless
// the browser stopped reading.
inline constexpr auto writeTimeout = std::chrono::seconds(10);
// A navigation's load: pages that take longer are still loading, which
// navigate reports, and later commands wait for what they need.
inline constexpr auto loadTimeout = std::chrono::seconds(10);
// Rendering a long page into a picture can take a while; a browser that
// never answers must still end the command.
inline constexpr auto captureTimeout = std::chrono::seconds(30);
// The least time a frame is given to answer a probe, however close the
// command is to its limit: a frame busy for longer is passed over and said.
inline constexpr auto framePatience = std::chrono::seconds(1);
// Letting go of frames held for a kept attachment: one round trip to the
// browser, which answers at once unless it is gone.
inline constexpr auto letFramesRunTimeout = std::chrono::seconds(5);
// Telling a page that computes from one that waits (a dialog): its
// renderer's processor time, sampled this far apart, each question to the
// browser answered within rendererSampleTimeout. A renderer on this machine
// is looked at every rendererLook over two samples instead.
inline constexpr auto rendererSample = std::chrono::milliseconds(500);
inline constexpr auto rendererLook = std::chrono::milliseconds(25);
inline constexpr auto rendererSampleTimeout = std::chrono::seconds(2);
// A call that met a page between two documents is tried again after this.
inline constexpr auto retryPause = std::chrono::milliseconds(50);

// --- Finding and waiting ---

// An element that a command acts on: pages that render after their load
// show it within this, and a miss should not keep a person waiting longer.
inline constexpr auto lookupTimeout = std::chrono::seconds(3);
// How often a lookup, a presence check or a frame listing looks again: often
// enough to follow a page, seldom enough to leave it the processor.
inline constexpr auto lookupInterval = std::chrono::milliseconds(300);
// How long the holder of a tab's settings waits for the browser's news
// before it looks whether its record changed.
inline constexpr auto holderLook = std::chrono::milliseconds(50);
// How often wait --download looks into the downloads folder: a file
// arrives there whole (renamed from its partial name), so a look is cheap.
inline constexpr auto downloadLookInterval = std::chrono::milliseconds(50);
// upload waits longer for its element than the other lookups: a file input
// often appears only once the page has finished a step of its own.
inline constexpr auto uploadWait = std::chrono::seconds(10);
// wait and assert, unless --timeout says otherwise: long enough for a page
// that fetches its data, short enough that a wrong test fails soon.
inline constexpr auto defaultWaitTimeout = std::chrono::seconds(10);
inline constexpr auto defaultAssertTimeout = std::chrono::seconds(10);
// js, unless --timeout says otherwise: the user's own code may be slow, but
// a promise that never settles must not hold a command or a test for ever.
inline constexpr auto jsTimeout = std::chrono::seconds(30);
// A resized page lays itself out within a few frames; a size the window
// cannot take never comes, and the size reached by then is reported.
inline constexpr auto resizeSettleTimeout = std::chrono::seconds(2);
// A dropdown built of elements: how long its list may take to open, and to
// close after Escape.
inline constexpr auto popupPause = std::chrono::milliseconds(300);
inline constexpr auto afterEscape = std::chrono::milliseconds(100);
// closepage: a page's own unload handlers run before it goes.
inline constexpr auto closeTimeout = std::chrono::seconds(10);
// Page.close is refused for a moment after attaching; this is how often it
// is asked again, and how long one read waits before the answer is looked at.
inline constexpr auto closeRetry = std::chrono::milliseconds(100);
inline constexpr auto closeSlice = std::chrono::milliseconds(100);

// --- Browsers and processes that vorn starts ---

// open: a browser's DevTools port answers within this on a machine that is
// not overloaded; the runner gives it longer (testBrowserTimeout).
inline constexpr auto portWaitTimeout = std::chrono::seconds(10);
// How often the port is tried while the browser starts.
inline constexpr auto portProbeInterval = std::chrono::milliseconds(200);
// A windowed browser's monitor: the first look gives the window time to
// open its first page; later looks are cheap.
inline constexpr auto monitorFirstDelay = std::chrono::seconds(5);
inline constexpr auto monitorInterval = std::chrono::seconds(2);
// A process asked to end gets this long before it is killed.
inline constexpr auto endGrace = std::chrono::seconds(3);

// --- Test runs ---

// How long a test's browser may take to start: on a CI machine busy with
// other work, a browser that answers at all has answered within 30 s.
inline constexpr auto testBrowserTimeout = std::chrono::seconds(30);
// A test's browser context and its first tab, made in a running browser.
inline constexpr auto contextTimeout = std::chrono::seconds(10);
// start: a test's server answers within this unless --timeout says more.
inline constexpr auto startTimeout = std::chrono::seconds(5);
// One probe of a starting server, and how often it is probed.
inline constexpr auto serverProbeTimeout = std::chrono::seconds(1);
inline constexpr auto serverProbeInterval = std::chrono::milliseconds(300);
// The screenshot of a failure, the attach not counted.
inline constexpr auto artifactTimeout = std::chrono::seconds(10);
// A grid session: longer than a grid's own limit on waiting for a slot (5
// minutes unless set), so that the grid's answer decides.
inline constexpr auto gridSessionWait = std::chrono::minutes(15);
// What a grid has no reason to hold: its status, ending a session.
inline constexpr auto gridAnswerLimit = std::chrono::seconds(10);
// How long the test's attachment is read at a time while a step that does
// not use the page runs: the step waits at most this long for the reading
// to stop when it ends.
inline constexpr auto keepReadingSlice = std::chrono::milliseconds(50);
