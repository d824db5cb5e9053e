// File names on Linux are bytes, not text: a name that is not valid UTF-8
// (a Latin-1 "caf\xe9.rif" copied from an old disk) must still be opened.
// PathFromBytes keeps every byte: valid UTF-8 is decoded as usual, and each
// byte of an invalid sequence becomes the lone surrogate U+DC80 + (byte -
// 0x80), which no valid text holds; PathToBytes gives the bytes back.
#pragma once

#include <QByteArray>
#include <QString>

namespace gearloft {

QString PathFromBytes(const QByteArray& bytes);
QByteArray PathToBytes(const QString& path);

}  // namespace gearloft
