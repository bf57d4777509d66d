#pragma once
// The spoken call: the gender rule that picks the article for the desk word, the sentence and the
// script that makes the panel's browser ring and speak it.
#include <array>
#include <string>
#include <string_view>

// Whole-word exceptions and word endings of the gender rule, lower case, accents precomposed.
inline constexpr std::array<std::u16string_view, 7> ExcecoesMasculinas = {
    u"coração", u"pão", u"chão", u"grão", u"irmão", u"trovão", u"tubarão"};
inline constexpr std::array<std::u16string_view, 5> ExcecoesFemininas = {
    u"mão", u"lição", u"ambição", u"reunião", u"canção"};
inline constexpr std::array<std::u16string_view, 8> TerminacoesFemininas = {
    u"a", u"ção", u"são", u"dade", u"gem", u"ice", u"eza", u"ade"};
inline constexpr std::array<std::u16string_view, 7> TerminacoesMasculinas = {
    u"o", u"r", u"l", u"m", u"n", u"ês", u"or"};

// "M", "F" or "X" (undecided) for a desk word (UTF-8).
std::string GeneroDaPalavra(std::string_view palavra);

// "Senha <ticket> dirija-se <article> <desk><number>", the texts unchanged.
std::string FraseDoAnuncio(std::string_view senha, std::string_view local, std::string_view numero);

// The script queued on the session: ring, then speak the sentence two seconds later.
std::string ScriptDoAnuncio(std::string_view senha, std::string_view local,
                            std::string_view numero);
