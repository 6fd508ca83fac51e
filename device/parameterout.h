// A driver's answers to getParameter, written into the caller's pointers:
// numbers in the host's byte order, texts NUL-terminated within
// ARVEX_TEXT_PARAMETER_SIZE bytes.
#ifndef ARVEX_DEVICE_PARAMETEROUT_H
#define ARVEX_DEVICE_PARAMETEROUT_H

#include "arvexdriver.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>

inline void putParameterNumber(void *out, uint32_t value)
{
    if (out)
        std::memcpy(out, &value, sizeof(value));
}

inline void putParameterText(void *out, const QByteArray &text)
{
    const size_t length = std::min<size_t>(size_t(text.size()), ARVEX_TEXT_PARAMETER_SIZE - 1);
    std::memcpy(out, text.constData(), length);
    static_cast<char *>(out)[length] = '\0';
}

#endif
