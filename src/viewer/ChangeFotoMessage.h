#pragma once
// Asks the main window for the previous (33) or next (34) photo of the page.
#include "platform/MessageManager.h"

#include <QtGlobal>

class TChangeFotoMessage : public TMessageBase {
public:
    static constexpr quint16 Precedente = 33;
    static constexpr quint16 Successiva = 34;
    explicit TChangeFotoMessage(quint16 value) : FValue(value) {}
    quint16 Value() const { return FValue; }

private:
    quint16 FValue;
};
