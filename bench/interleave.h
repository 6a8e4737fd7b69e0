#pragma once
// Runs of a pair side by side, so that a change of the machine's load
// falls on both: the program first in even rounds, the anchor first in odd
// ones.

template <typename Project, typename Anchor>
void interleave(int rounds, Project project, Anchor anchor)
{
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            project();
            anchor();
        } else {
            anchor();
            project();
        }
    }
}
