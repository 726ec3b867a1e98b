#pragma once

#include <fstream>
#include <string>
#include <vector>

// Small, valid PDF files written by hand: one Helvetica text line per page and a filled box
// whose place depends on the page number, so that neighbouring pages look different.
namespace pdf_test {

// `pages` letter-size pages; 0 gives a valid document without pages.
inline std::string makePdf(int pages)
{
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets; // of objects 1, 2, ...
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    // Objects: 1 catalog, 2 page tree, 3 font, then per page its page and its content.
    std::string kids;
    for (int page = 0; page < pages; ++page)
        kids += std::to_string(4 + 2 * page) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int page = 0; page < pages; ++page) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + std::to_string(5 + 2 * page) + " 0 R >>");
        const int boxX = 60 + (page % 4) * 120;
        const int boxY = 80 + (page % 5) * 110;
        std::string content = "0.1 0.2 0.7 rg " + std::to_string(boxX) + " " + std::to_string(boxY) + " 150 150 re f\n"
            + "BT /F1 40 Tf 72 " + std::to_string(700 - (page % 7) * 20) + " Td (Page " + std::to_string(page + 1) + ") Tj ET\n";
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref)
        + "\n%%EOF\n";
    return pdf;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}
