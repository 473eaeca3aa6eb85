#pragma once
// Node transforms composed down the scene: a parent's world transform times a child's local one,
// both taken as 4 x 4 affine matrices whose last row is 0 0 0 1.

#include "core/map/scene.hpp"

namespace vrn {

inline NodeMatrix identity_node_matrix() {
    NodeMatrix identity;
    identity.m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    return identity;
}

inline NodeMatrix compose_node_matrix(const NodeMatrix& parent, const NodeMatrix& local) {
    NodeMatrix out;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            double sum = col == 3 ? parent.at(row, 3) : 0.0;
            for (int k = 0; k < 3; ++k) sum += parent.at(row, k) * local.at(k, col);
            out.m[static_cast<std::size_t>(row * 4 + col)] = sum;
        }
    }
    return out;
}

}  // namespace vrn
