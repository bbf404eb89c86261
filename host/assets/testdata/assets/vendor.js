export function render(root, title) {
  const heading = document.createElement('h1');
  heading.textContent = title;
  root.replaceChildren(heading);
}
