#pragma once
// The photo browser's version as one number: major * 100 + minor (711 is
// 7.11). The About box shows it; the upload services are told it.
constexpr int kProductVersion = 711;
