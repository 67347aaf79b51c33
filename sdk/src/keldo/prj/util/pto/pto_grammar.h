// The language of panorama-stitcher project scripts that the import reads:
// a "p" line, a block of "i" lines, an "m" line and blocks of "v", "k" and
// "c" lines, in any order, each at most once; comment lines anywhere. Every
// line ends in line breaks, the last one too. Key groups of the "p" and "i"
// lines call their actions (pto_actions.h) as soon as they match.
//
// Blanks and comments are skipped before every token, line breaks never,
// and a line takes the line breaks, blanks and comments that follow it. A
// line whose content is not followed by a line break (a key the line does
// not know, a group given twice, a comment after the content) raises the
// parser's expectation failure, a std::runtime_error.
#pragma once

#include "keldo/prj/util/pto/pto_actions.h"
#include "keldo/prj/util/pto/pto_context.h"

#include <boost/fusion/include/at_c.hpp>
#include <boost/fusion/include/is_sequence.hpp>
#include <boost/fusion/include/size.hpp>
#include <boost/spirit/include/qi.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace keldo::prj::util::pto
{

namespace qi = boost::spirit::qi;
using pto_iterator = std::string::const_iterator;

// Blanks (space, tab) and comments: "#" to the end of the line with the line
// breaks after it. A comment that no line break ends is an expectation failure.
struct nano_skipper : qi::grammar<pto_iterator>
{
    nano_skipper() : nano_skipper::base_type(start, "nano skipper")
    {
        comment = qi::lit('#') > *(qi::char_ - qi::eol) > +qi::eol;
        // By value, not by character class: the class tests are defined for
        // ASCII only, and a script may hold any byte (UTF-8 names).
        start = qi::char_(" \t") | comment;
    }
    qi::rule<pto_iterator> start;
    qi::rule<pto_iterator> comment;
};

// Calls its action with the parse record (the rule's inherited attribute)
// and the values of the group it is attached to.
template <typename Action> struct pto_functor
{
    Action action;

    template <typename Attribute, typename Context>
    void operator()(const Attribute& attribute, Context& context, bool&) const
    {
        pto_context& record = boost::fusion::at_c<1>(context.attributes);
        if constexpr (std::is_same_v<Attribute, boost::spirit::unused_type>)
            action(record);
        else if constexpr (boost::fusion::traits::is_sequence<Attribute>::value)
            call(record, attribute,
                 std::make_index_sequence<boost::fusion::result_of::size<Attribute>::value>());
        else
            action(record, attribute);
    }

  private:
    template <typename Attribute, std::size_t... I>
    void call(pto_context& record, const Attribute& attribute, std::index_sequence<I...>) const
    {
        action(record, boost::fusion::at_c<I>(attribute)...);
    }
};

template <typename Action> pto_functor<Action> functor(Action action)
{
    return pto_functor<Action>{action};
}

using pto_line_rule = qi::rule<pto_iterator, void(pto_context&), nano_skipper>;

// "p": the panorama's size, output format and field of view; the other
// keys are read and ignored.
struct p_line_grammar : qi::grammar<pto_iterator, void(pto_context&), nano_skipper>
{
    p_line_grammar() : p_line_grammar::base_type(start, "p-line")
    {
        using qi::char_;
        using qi::double_;
        using qi::int_;
        using qi::lit;
        // The text of "n" is read with skipping; it must be closed.
        start =
            lit('p') > ((lit('w') >> double_ >> lit('h') >> double_)[functor(&add_p_size)] ^
                        (lit('f') >> int_)[functor(&add_p_projection)] ^
                        (lit('v') >> double_)[functor(&add_p_hfov)] ^ qi::omit[lit('E') >> double_] ^
                        qi::omit[lit('R') >> int_] ^ qi::omit[lit("T\"") >> *(char_ - '"') >> '"'] ^
                        qi::omit[lit('S') >> double_ >> ',' >> double_ >> ',' >> double_ >> ',' >> double_] ^
                        qi::omit[lit('k') >> int_] ^ qi::omit[lit("P\"") >> *(char_ - '"') >> '"'] ^
                        qi::omit[lit("n\"") > *(char_ - '"') > '"']) > +qi::eol;
    }
    pto_line_rule start;
};

// "i": one image. Most key groups come as values or as links ("=" and the
// number of an image line), all keys of a group in one form and in order.
struct i_line_grammar : qi::grammar<pto_iterator, void(pto_context&), nano_skipper>
{
    i_line_grammar() : i_line_grammar::base_type(start, "i-line")
    {
        using qi::char_;
        using qi::double_;
        using qi::int_;
        using qi::lit;
        size = (lit('w') >> int_ >> lit('h') >> int_)[functor(&add_i_size_val)];
        projection = (lit('f') >> int_)[functor(&add_i_projection_val)] |
                     (lit("f=") > int_)[functor(&add_i_projection_lnk)];
        hfov =
            (lit('v') >> double_)[functor(&add_i_hfov_val)] | (lit("v=") >> int_)[functor(&add_i_hfov_lnk)];
        rotation =
            (lit('r') >> double_ >> lit('p') >> double_ >> lit('y') >>
             double_)[functor(&add_i_rotation_val)] |
            (lit("r=") >> int_ >> lit("p=") >> int_ >> lit("y=") >> int_)[functor(&add_i_rotation_lnk)];
        translation = (lit("TrX") >> double_ >> lit("TrY") >> double_ >> lit("TrZ") >>
                       double_)[functor(&add_i_translation_val)] |
                      (lit("TrX=") >> int_ >> lit("TrY=") >> int_ >> lit("TrZ=") >>
                       int_)[functor(&add_i_translation_lnk)];
        translation_plane = qi::omit[lit("Tpy") >> double_ >> lit("Tpp") >> double_] |
                            qi::omit[lit("Tpy=") >> int_ >> lit("Tpp=") >> int_];
        distortion = (lit('a') >> double_ >> lit('b') >> double_ >> lit('c') >>
                      double_)[functor(&add_i_radialdistortion_val)] |
                     (lit("a=") >> int_ >> lit("b=") >> int_ >> lit("c=") >>
                      int_)[functor(&add_i_radialdistortion_lnk)];
        shift = (lit('d') >> double_ >> lit('e') >> double_)[functor(&add_i_shift_val)] |
                (lit("d=") >> int_ >> lit("e=") >> int_)[functor(&add_i_shift_lnk)];
        shear = (lit('g') >> double_ >> lit('t') >> double_)[functor(&add_i_shear_val)] |
                (lit("g=") >> int_ >> lit("t=") >> int_)[functor(&add_i_shear_lnk)];
        exposure = qi::omit[lit("Eev") >> double_] | qi::omit[lit("Eev=") >> int_];
        white_balance = qi::omit[lit("Er") >> double_ >> lit("Eb") >> double_] |
                        qi::omit[lit("Er=") >> int_ >> lit("Eb=") >> int_];
        vignetting =
            (lit("Va") >> double_ >> lit("Vb") >> double_ >> lit("Vc") >> double_ >> lit("Vd") >> double_ >>
             lit("Vx") >> double_ >> lit("Vy") >> double_)[functor(&add_i_radialvigcor_val)] |
            (lit("Va=") >> int_ >> lit("Vb=") >> int_ >> lit("Vc=") >> int_ >> lit("Vd=") >> int_ >>
             lit("Vx=") >> int_ >> lit("Vy=") >> int_)[functor(&add_i_radialvigcor_lnk)];
        response = qi::omit[lit("Ra") >> double_ >> lit("Rb") >> double_ >> lit("Rc") >> double_ >>
                            lit("Rd") >> double_ >> lit("Re") >> double_] |
                   qi::omit[lit("Ra=") >> int_ >> lit("Rb=") >> int_ >> lit("Rc=") >> int_ >> lit("Rd=") >>
                            int_ >> lit("Re=") >> int_];
        vignetting_mode = qi::omit[lit("Vm") >> int_] | qi::omit[lit("Vm=") >> int_];
        crop = (lit('S') >> int_ >> ',' >> int_ >> ',' >> int_ >> ',' >> int_)[functor(&add_i_selection_val)];
        stack = qi::omit[lit('j') >> double_] | qi::omit[lit("j=") >> int_];
        // Blanks and comments right after the quote are skipped, the rest kept.
        text = qi::lexeme[*(char_ - '"')];
        name = (lit("n\"") >> text >> '"')[functor(&add_i_img_val)];

        start =
            lit('i')[functor(inc_camera())] >
            (size(qi::_r1) ^ projection(qi::_r1) ^ hfov(qi::_r1) ^ rotation(qi::_r1) ^ translation(qi::_r1) ^
             translation_plane(qi::_r1) ^ distortion(qi::_r1) ^ shift(qi::_r1) ^ shear(qi::_r1) ^
             exposure(qi::_r1) ^ white_balance(qi::_r1) ^ vignetting(qi::_r1) ^ response(qi::_r1) ^
             vignetting_mode(qi::_r1) ^ crop(qi::_r1) ^ stack(qi::_r1) ^ name(qi::_r1)) > +qi::eol;
    }
    pto_line_rule start;
    pto_line_rule size, projection, hfov, rotation, translation, translation_plane, distortion, shift, shear,
        exposure, white_balance, vignetting, response, vignetting_mode, crop, stack, name;
    qi::rule<pto_iterator, std::string(), nano_skipper> text;
};

// A line whose content is not read: the key letter (matched without
// skipping first unless skip_before_key) and everything up to the line break.
struct ignored_line_grammar : qi::grammar<pto_iterator, nano_skipper>
{
    ignored_line_grammar(char key, bool skip_before_key)
        : ignored_line_grammar::base_type(start, "ignored line")
    {
        if (skip_before_key)
            key_letter = qi::lit(key);
        else
            key_letter = qi::no_skip[qi::lit(key)];
        start = key_letter >> qi::no_skip[*(qi::char_ - qi::eol)] > +qi::eol;
    }
    qi::rule<pto_iterator, nano_skipper> start;
    qi::rule<pto_iterator, nano_skipper> key_letter;
};

// A whole script, or nothing but line breaks.
struct pto_grammar : qi::grammar<pto_iterator, pto_context(), nano_skipper>
{
    pto_grammar()
        : pto_grammar::base_type(start, "pto"), m_line('m', true), v_line('v', false), k_line('k', false),
          c_line('c', false)
    {
        start = (p_line(qi::_val) ^ +i_line(qi::_val) ^ m_line ^ +v_line ^ +k_line ^ +c_line) | *qi::eol;
    }
    p_line_grammar p_line;
    i_line_grammar i_line;
    ignored_line_grammar m_line, v_line, k_line, c_line;
    qi::rule<pto_iterator, pto_context(), nano_skipper> start;
};

} // namespace keldo::prj::util::pto
