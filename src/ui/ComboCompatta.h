#pragma once
// A drop-down list too narrow for the style's wide arrow button (the page-size list is 45
// pixels wide and must show "Pers." whole): a slimmer arrow leaves the text its room.
class QComboBox;

namespace zsv {
// Gives the list the slim arrow; the list keeps its size.  A long list (elencoLungo: the page
// list, up to tens of thousands of items) drops down as a plain list, whose opening costs the
// same at any length.
void RendiComboCompatta(QComboBox* combo, bool elencoLungo = false);
} // namespace zsv
