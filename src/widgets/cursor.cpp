/*
 * Moves the cursor over the bytes of the page and repaints only what changed. A step inside the
 * page redraws one row or two through redrawRow; a step past the edge shifts pagePosition by one
 * row and leaves clamping and drawing to redrawPage.
 */
#include "widgets/cursor.h"

#include "widgets/page_view.h"

namespace vexilor {
namespace {

// Redraws page row `row` at screen row `row`, highlighted or not.
void redrawPageRow(Program& program, int row, bool highlight) {
  // Set anew for each row, because redrawRow reads from readPosition and advances it by one row.
  program.view.readPosition = program.view.rowPosition(row);
  program.console.screen().locate(row, 1);
  redrawRow(program, highlight);
}

}  // namespace

void moveCursorUp(Program& program) {
  ViewState& view = program.view;
  if (view.cursorRow > 1) {
    --view.cursorRow;
    // cursorRow has already changed here, so the old row is the one below.
    redrawPageRow(program, view.cursorRow, true);
    redrawPageRow(program, view.cursorRow + 1, false);
    return;
  }
  view.pagePosition -= kRowBytes;
  redrawPage(program);
}

void moveCursorDown(Program& program) {
  ViewState& view = program.view;
  if (view.cursorRow < kPageRows) {
    ++view.cursorRow;
    redrawPageRow(program, view.cursorRow, true);
    redrawPageRow(program, view.cursorRow - 1, false);
    return;
  }
  view.pagePosition += kRowBytes;
  redrawPage(program);
}

void moveCursorLeft(Program& program) {
  ViewState& view = program.view;
  if (view.cursorColumn > 1) {
    --view.cursorColumn;
    redrawPageRow(program, view.cursorRow, true);
  } else if (view.cursorRow > 1) {
    // Set before moveCursorUp draws the row: from row 3, column 1 the highlight lands on row 2,
    // column 16.
    view.cursorColumn = kRowBytes;
    moveCursorUp(program);
  } else {
    view.cursorColumn = kRowBytes;
    view.pagePosition -= kRowBytes;
    redrawPage(program);
  }
}

void moveCursorRight(Program& program) {
  ViewState& view = program.view;
  if (view.cursorColumn < kRowBytes) {
    ++view.cursorColumn;
    redrawPageRow(program, view.cursorRow, true);
  } else if (view.cursorRow < kPageRows) {
    view.cursorColumn = 1;
    moveCursorDown(program);
  } else {
    view.cursorColumn = 1;
    view.pagePosition += kRowBytes;
    redrawPage(program);
  }
}

}  // namespace vexilor
