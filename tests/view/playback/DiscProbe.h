// Measures how far the audio disc turned between two pictures: samples rings
// around the disc's centre and finds the rotation (whole degrees, 0..359)
// that maps the first picture onto the second.
#pragma once

#include <QImage>
#include <QPointF>
#include <cmath>
#include <cstdlib>

namespace tvx::test {

inline int MeasuredRotation(const QImage& a, const QImage& b, QPointF centre) {
    const int radii[] = {18, 24, 30, 36, 42};
    const auto ring = [&](const QImage& img, int r, int deg) {
        const double t = deg * M_PI / 180.0;
        const int x = static_cast<int>(std::lround(centre.x() + r * std::cos(t)));
        const int y = static_cast<int>(std::lround(centre.y() + r * std::sin(t)));
        const QRgb p = img.pixel(x, y);
        return qRed(p) + qGreen(p) + qBlue(p);
    };
    int best = -1;
    long bestCost = -1;
    for (int theta = 0; theta < 360; ++theta) {
        long cost = 0;
        for (int r : radii)
            for (int phi = 0; phi < 360; ++phi)
                cost += std::abs(ring(a, r, phi) - ring(b, r, (phi + theta) % 360));
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = theta;
        }
    }
    return best;
}

}  // namespace tvx::test
