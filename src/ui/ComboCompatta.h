#pragma once
// A drop-down list too narrow for the style's wide arrow button (the page-size list is 45
// pixels wide and must show "Pers." whole): a slimmer arrow leaves the text its room.
class QComboBox;

namespace zsv {
// Gives the list the slim arrow; the list keeps its size.
void RendiComboCompatta(QComboBox* combo);
} // namespace zsv
