// brenvik: a coding engine for uncompressed BMP pictures. Everything lives in
// namespace brenvik; this header brings in every subsystem.
#pragma once

#include <brenvik/codec/codec.h>
#include <brenvik/codestream/codestream.h>
#include <brenvik/colour/colour.h>
#include <brenvik/design/design.h>
#include <brenvik/extended.h>
#include <brenvik/failure.h>
#include <brenvik/filters/filters.h>
#include <brenvik/frontend/frontend.h>
#include <brenvik/planes/planes.h>
#include <brenvik/quality/quality.h>
#include <brenvik/transform/transform.h>
