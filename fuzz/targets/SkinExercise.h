#pragma once
// Walks everything a loaded skin offers, as the framework's elements do.
class Skin;

namespace fuzz {

void ExerciseSkin(Skin& skin);

}  // namespace fuzz
