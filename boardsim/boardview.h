// The view of the simulated board (boardsim --view): the four ports as rows of eight
// pins, the serial bytes in and out, the running image and the simulated speed against
// the chip's, drawn into the 80x25 screen image of platform/terminal/screen.h. The caller keeps
// the record up to date and presents the screen only when a drawing changed it, so a
// board where nothing happens costs nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "boardsim/chiprun.h"

namespace tools {

// The last bytes shown per direction.
constexpr size_t kViewLastBytes = 8;
// Least time between two drawings: 25 a second, enough for a blinking pin.
constexpr int64_t kViewFrameUs = 40000;

struct BoardView {
  std::string title;            // "stream --run on /dev/pts/7"
  int64_t xtalHz = kChipXtalHz;
  bool running = false;         // a program runs on the chip
  uint8_t ports[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // P0-P3 latches (FFh after reset)
  uint64_t bytesIn = 0;         // serial bytes to the board (from the PC)
  uint64_t bytesOut = 0;        // and from it
  std::string lastIn;           // the last kViewLastBytes of each
  std::string lastOut;
  size_t imageBytes = 0;        // the running (or last) image
  std::string startedAt;        // wall-clock time of its start, "HH:MM:SS"
  int resets = 0;               // program starts since boardsim began
  bool haveSpeed = false;       // a speed window has been measured
  double speed = 0;             // chip time / real time of the last window
  bool tooSlow = false;
  bool clockStopped = false;    // the program powered the chip down
  std::string note;             // the last event worth a line
  uint16_t pc = 0;              // the program counter as the chip has run ahead to

  bool operator==(const BoardView&) const = default;
};

// Counts bytes of one direction and keeps the last few.
void ViewAddBytes(uint64_t& count, std::string& last, const std::string& bytes);

// Draws the whole view into the screen image (every cell of it).
void DrawBoardView(const BoardView& v);

// The pin cells: an on pin (1) and an off pin (0), code page 437.
constexpr uint8_t kPinOn = 0xFE;   // small filled square
constexpr uint8_t kPinOff = 0xFA;  // middle dot
// Screen place of pin `bit` (7..0) of port `port` (0..3), coordinates from 1.
int ViewPinColumn(int bit);
int ViewPortRow(int port);

// The view running in the terminal boardsim was started in.
struct ViewRun {
  bool on = false;
  BoardView board;
  int64_t lastDrawUs = -1;     // when the screen image was last drawn
  bool pending = false;        // something may have changed since
  BoardView drawn;             // the board as last drawn
  uint8_t shown[4000] = {};    // the image as last presented
  bool quit = false;           // the user asked to end boardsim (q, Esc, ^C)
  int followedRun = 0;         // the program start the view shows
};

// Takes over the terminal (platform/terminal/terminal.h; restored on every way out). False with
// a message when there is no terminal to draw in.
bool ViewStart(ViewRun& v, std::string& error);
void ViewStop(ViewRun& v);
// Descriptor to poll for keys, -1 without the view.
int ViewKeysFd(const ViewRun& v);
// Descriptor that turns readable when the terminal was resized or came back from a
// stop, -1 without the view; ViewKeys then repaints.
int ViewWakeFd(const ViewRun& v);
// Time (platform::NowUs) at which ViewKeys must run though the terminal turned nothing
// readable: a lone Esc is a key only once no sequence followed it. -1: no such time.
int64_t ViewKeysDueUs(const ViewRun& v);
// Takes the keys typed (q, Esc and ^C set `quit`) and what the terminal needs: a
// resize or a return from a stop repaints the whole view.
void ViewKeys(ViewRun& v);
// Takes the chip's state into the view: ports, speed, a new start (a reset).
void ViewFollow(ViewRun& v, const ChipRun& run);
// Marks the view for a new drawing.
void ViewTouch(ViewRun& v);
// Draws when something may have changed and the last drawing is kViewFrameUs old,
// presenting the screen only when the drawing differs from what is shown. Returns how
// long the caller may wait at most before calling again (-1: until the next event).
int64_t ViewFrame(ViewRun& v, int64_t nowUs);

}  // namespace tools
