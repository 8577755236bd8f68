/*
 * Rewrites a bound method's generated doc into a structured one. The raw doc is read from the
 * function object, and its first line, "name(args) -> result", is parsed into a Signature. Nesting
 * keeps brackets and quotes from being taken for separators. StructuredDoc then renders the call
 * line, the text, the arguments and the result. Any step that fails logs a warning and returns
 * without changing the doc.
 */
#include "Docstring.h"

#include <Python.h>
#include <open3d/utility/Logging.h>

#include <optional>
#include <vector>

#include "Pybind11Internals.h"

namespace py = pybind11;

namespace open3d {
namespace docstring {

namespace {

struct Argument {
    std::string name;
    std::string type;
    std::string default_value;  // empty: none
};

// `doc_text` is whatever follows the signature line, trimmed, and it is empty when the doc has
// only that line.
struct Signature {
    std::string name;
    std::vector<Argument> arguments;
    std::string result_type;
    std::string doc_text;
};

// Only spaces, tabs and newlines are stripped; a string made only of these yields "".
std::string Trim(const std::string &s) {
    const auto begin = s.find_first_not_of(" \t\n");
    if (begin == std::string::npos) return "";
    const auto end = s.find_last_not_of(" \t\n");
    return s.substr(begin, end - begin + 1);
}

/// Follows brackets and quoted strings through a signature, so that the
/// commas and " = " inside types such as "numpy.ndarray[numpy.float64[4, 4]]"
/// or defaults such as 'a, b' are not taken for separators.
class Nesting {
public:
    // Inside a quote, a backslash marks the next character as escaped, so \' does not end a
    // '-quoted string, and brackets within quotes are not counted.
    void Take(char c) {
        if (quote_ != 0) {
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == quote_) {
                quote_ = 0;
            }
        } else if (c == '\'' || c == '"') {
            quote_ = c;
        } else if (c == '[' || c == '(' || c == '{' || c == '<') {
            ++depth_;
        } else if (c == ']' || c == ')' || c == '}' || c == '>') {
            --depth_;
        }
    }
    bool AtTop() const { return depth_ == 0 && quote_ == 0; }

private:
    int depth_ = 0;
    char quote_ = 0;
    bool escaped_ = false;
};

/// Splits an argument list at its top-level commas.
std::vector<std::string> SplitArguments(const std::string &s) {
    std::vector<std::string> parts;
    Nesting nesting;
    std::string current;
    for (char c : s) {
        // The comma is tested before Take and is not kept, so only commas at depth zero outside
        // quotes split the list.
        if (c == ',' && nesting.AtTop()) {
            parts.push_back(Trim(current));
            current.clear();
            continue;
        }
        nesting.Take(c);
        current += c;
    }
    // A trailing empty piece is dropped, so "()" gives no arguments at all.
    if (!Trim(current).empty()) parts.push_back(Trim(current));
    return parts;
}

/// "name: type" or "name: type = default".
Argument ParseArgument(const std::string &text) {
    Argument argument;
    // The first colon ends the name; an argument without an annotation, such as "self", keeps an
    // empty type.
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        argument.name = Trim(text);
        return argument;
    }
    argument.name = Trim(text.substr(0, colon));
    const std::string rest = text.substr(colon + 1);
    Nesting nesting;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Only a top-level " = " splits: "m: Dict[str, int] = {'a': 1}" gives type "Dict[str,
        // int]" and default "{'a': 1}".
        if (nesting.AtTop() && rest.compare(i, 3, " = ") == 0) {
            argument.type = Trim(rest.substr(0, i));
            argument.default_value = Trim(rest.substr(i + 3));
            return argument;
        }
        nesting.Take(rest[i]);
    }
    argument.type = Trim(rest);
    return argument;
}

/// Parses the doc that the binding layer generates for a function with a
/// single signature: "name(a: A, b: B = 1) -> R\n\nText\n".
std::optional<Signature> ParseGeneratedDoc(const std::string &doc,
                                           const std::string &function_name) {
    // An overloaded method's doc, "name(*args, **kwargs)\nOverloaded function...", passes this
    // test but fails the arrow test below.
    if (doc.compare(0, function_name.size() + 1, function_name + "(") != 0) {
        return std::nullopt;
    }
    const size_t open = function_name.size();
    Nesting nesting;
    size_t close = std::string::npos;
    // The scan starts at the opening parenthesis, so depth becomes 1 there and the first return to
    // top level is its matching close; the scan stops at the end of the first line.
    for (size_t i = open; i < doc.size() && doc[i] != '\n'; ++i) {
        nesting.Take(doc[i]);
        if (nesting.AtTop()) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) return std::nullopt;
    const std::string arrow = " -> ";
    // " -> " must follow the closing parenthesis directly.
    if (doc.compare(close + 1, arrow.size(), arrow) != 0) return std::nullopt;

    Signature signature;
    signature.name = function_name;
    for (const auto &text :
         SplitArguments(doc.substr(open + 1, close - open - 1))) {
        signature.arguments.push_back(ParseArgument(text));
    }
    const size_t result_begin = close + 1 + arrow.size();
    // When there is no newline, `line_end` is npos, and the substring runs to the end of the doc.
    const size_t line_end = doc.find('\n', result_begin);
    signature.result_type =
        Trim(doc.substr(result_begin, line_end - result_begin));
    if (line_end != std::string::npos) {
        // The substring starts at the newline, and Trim removes it together with the blank line
        // after it.
        signature.doc_text = Trim(doc.substr(line_end));
    }
    return signature;
}

// The call line lists every argument, `self` included, as name or name=default. For `self, voxel:
// float = 0.5` it gives "f(self, voxel=0.5)", and under Args it gives "    voxel (float, optional,
// default=0.5)". A parameter missing from the map gets no ": text".
std::string StructuredDoc(
    const Signature &signature,
    const std::unordered_map<std::string, std::string> &map_parameter_docs) {
    std::vector<const Argument *> listed;
    std::string call;
    for (const auto &argument : signature.arguments) {
        if (!call.empty()) call += ", ";
        call += argument.name;
        if (!argument.default_value.empty()) {
            call += "=" + argument.default_value;
        }
        if (argument.name != "self") listed.push_back(&argument);
    }
    std::string doc = signature.name + "(" + call + ")\n";
    if (!signature.doc_text.empty()) doc += "\n" + signature.doc_text + "\n";
    if (!listed.empty()) {
        doc += "\nArgs:\n";
        for (const Argument *argument : listed) {
            doc += "    " + argument->name + " (" + argument->type;
            if (!argument->default_value.empty()) {
                doc += ", optional, default=" + argument->default_value;
            }
            doc += ")";
            const auto found = map_parameter_docs.find(argument->name);
            if (found != map_parameter_docs.end()) doc += ": " + found->second;
            doc += "\n";
        }
    }
    // The Returns section is written whatever the result type is, "None" included.
    doc += "\nReturns:\n    " + signature.result_type + "\n";
    return doc;
}

}  // namespace

void ClassMethodDocInject(
    py::module &pybind_module,
    const std::string &class_name,
    const std::string &function_name,
    const std::unordered_map<std::string, std::string> &map_parameter_docs) {
    const std::string where = class_name + "." + function_name;
    if (!py::hasattr(pybind_module, class_name.c_str())) {
        utility::LogWarning("{}: class not found, doc unchanged.", where);
        return;
    }
    py::object cls = pybind_module.attr(class_name.c_str());
    if (!py::hasattr(cls, function_name.c_str())) {
        utility::LogWarning("{}: method not found, doc unchanged.", where);
        return;
    }
    py::object method = cls.attr(function_name.c_str());
    PyCFunctionObject *function =
        pybind11_internals::BoundFunction(method.ptr());
    // A null function or a missing doc leaves nothing to parse, so the doc is kept.
    if (function == nullptr || function->m_ml->ml_doc == nullptr) {
        utility::LogWarning("{}: not a bound method with a doc, doc unchanged.",
                            where);
        return;
    }
    const auto signature =
        ParseGeneratedDoc(function->m_ml->ml_doc, function_name);
    if (!signature) {
        utility::LogWarning("{}: doc has no single signature, doc unchanged.",
                            where);
        return;
    }
    pybind11_internals::ReplaceDoc(function,
                                   StructuredDoc(*signature, map_parameter_docs));
}

}  // namespace docstring
}  // namespace open3d
