// The remote-control protocol, all of it: every wire record's layout, its
// encoder and its decoder. Shared by the server, the client library and the
// simulated driver; the only place that knows the byte layouts.
//
// Builders write into a buffer the caller owns and return the bytes written.
// Decoders take the received length: fields past it read as zero, nothing is
// read past the buffer. All integers are little-endian.
#ifndef ARVEX_PROTOCOL_PROTOCOL_H
#define ARVEX_PROTOCOL_PROTOCOL_H

#include "codes.h"
#include "commandreply.h"
#include "discovery.h"
#include "imagereply.h"
#include "openrequest.h"
#include "packetheader.h"
#include "parameters.h"
#include "pathrequest.h"
#include "ports.h"
#include "replylengths.h"
#include "resendrequest.h"
#include "segments.h"
#include "volumechoice.h"
#include "w2drecord.h"
#include "wirebytes.h"

#endif
