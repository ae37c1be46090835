#pragma once
#include <QString>

// The text with every apostrophe replaced: by two apostrophes before the text goes inside an
// SQL string literal, by the acute accent in the lookup search.
QString SostituisciApici(const QString& text, const QString& replacement);
