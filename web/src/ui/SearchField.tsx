import { TextInput } from './Field';

// A search box that filters the list under it as the user types. Without a
// `label` the placeholder also names it for screen readers.
export function SearchField({
  class: className,
  label,
  placeholder,
  value,
  onSearch,
}: {
  class: string;
  label?: string;
  placeholder: string;
  value: string;
  onSearch: (text: string) => void;
}) {
  return (
    <TextInput
      type="search"
      class={className}
      placeholder={placeholder}
      aria-label={label ?? placeholder}
      value={value}
      onInput={(event) => onSearch(event.currentTarget.value)}
    />
  );
}
